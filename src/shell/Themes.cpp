/*
 * Holds the built-in colour themes as one constant table and turns a chosen row into named text
 * values for a style sheet. Themes hands out the whole table in its written order, FindTheme picks
 * one row by a case-insensitive name, and SheetValues maps each placeholder name to a colour,
 * gradient, pixel size or shade word for that row. Fill::text renders a row's fills as a plain
 * colour or a vertical qlineargradient, with a caller-chosen fallback for any other stop count.
 * Nothing here changes after start-up: every pointer and span it returns refers into the static
 * table and never has to be freed.
 */
#include "shell/Themes.h"

#include <QColor>
#include <algorithm>

namespace tarn::styles {

// Renders a fill as style-sheet text by its stop count: one stop is returned as written, two or
// four stops become a top-to-bottom linear gradient, and any other count, including zero and
// three, returns `otherwise` unchanged. SheetValues passes the matching palette colour as the
// fallback, or an empty string when the key should be left out instead.
QString Fill::text(const QString& otherwise) const {
    switch (count_) {
    case 1:
        // A single stop is passed through without checking, so it may be any colour text the sheet
        // accepts, such as "#1d5236" or "rgba(21, 166, 229, 70)".
        return QString::fromLatin1(stops_[0]);
    case 2:
        // Two stops run from the top edge (y1:0) to the bottom edge (y2:1) of the control, with x
        // fixed at 0 so the colour changes only vertically. Calypso's sheetButton {"#446777",
        // "#274b5c"} gives qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #446777, stop:1
        // #274b5c).
        return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
            .arg(QLatin1String(stops_[0]), QLatin1String(stops_[1]));
    case 4:
        // Four stops give the glossy two-tone look: the first pair shades the upper half down to
        // 0.49 and the second pair starts at 0.5, so the colour jumps at the middle instead of
        // blending across it. For Diamond's sheetButton the top half goes from #f2f5f8 to #e2e9f0
        // and the bottom half from #dde5ed to #d3dde8.
        return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:0.49 %2, "
                              "stop:0.5 %3, stop:1 %4)")
            .arg(QLatin1String(stops_[0]), QLatin1String(stops_[1]), QLatin1String(stops_[2]),
                 QLatin1String(stops_[3]));
    default:
        // Any other count means the fill gives nothing usable, and the caller's fallback, possibly
        // empty, is returned in its place.
        return otherwise;
    }
}

namespace {

// Sheet colours are written as the sheet writes them, palette colours as
// RGB values.
// clang-format off
constexpr Theme kThemes[] = {
    {.name = "Calypso",
     .summary = "deep teal and ocean blue surfaces with an aqua accent.",
     .accent = 0x8628A7FF,
     .palette = {.window = 0x1e3a47, .base = 0x152c37, .alternateBase = 0x1f3640, .text = 0xe4f0f4,
                 .button = 0x2a5264, .highlight = 0x3eb4d8, .highlightedText = 0xffffff,
                 .toolTipBase = 0x2a404a, .placeholderText = 0x99abb2, .link = 0x5fc0de,
                 .disabledText = 0x6d838c},
     .sheetButton = {"#446777", "#274b5c"}, .sheetDefaultButton = {"#5bbfde", "#39a6c7"},
     .border = "#35667a", .buttonBorder = "#35667a", .hoverBorder = "#3a8da9",
     .highlightBorder = "#3290ad", .selection = "#3aa6c8", .inactiveSelection = "#27697f",
     .itemHover = "#1b404f", .pane = "#1a3440", .header = "#2a4551", .headerHover = "#2e5b6c",
     .popup = "#19323d", .bar = "#1a313c", .track = "#19323d", .gridline = "#284f5f",
     .scrollHandle = "#556d77", .scrollHandleHover = "#4c899e", .disabledBackground = "#1b3642",
     .disabledBorder = "#2a5060",
     .buttonHover = {"#477789", "#2a5c6f"}, .buttonPressed = {"#2b647a", "#306f87"},
     .defaultButtonHover = {"#74c9e3", "#54b0cc"}, .defaultButtonPressed = {"#3290ad", "#3089a4"},
     .radius = 5, .arrows = ImageShade::Light, .check = ImageShade::Light},
    {.name = "Copper",
     .summary = "warm parchment surfaces with burnished copper controls.",
     .accent = 0x81ACF8EC,
     .palette = {.window = 0xefe2d4, .base = 0xfbf6f0, .alternateBase = 0xf1ece5, .text = 0x3a2416,
                 .button = 0xe2c2a4, .highlight = 0xb5652b, .highlightedText = 0xffffff,
                 .toolTipBase = 0xfbf6f2, .placeholderText = 0x7f6c5e, .link = 0x915122,
                 .disabledText = 0xa79688},
     .sheetButton = {"#f0e0d2", "#d0b297"}, .sheetDefaultButton = {"#c07c4b", "#a75d28"},
     .border = "#c89870", .buttonBorder = "#b38762", .hoverBorder = "#be7e4e",
     .highlightBorder = "#915122", .selection = "#bc743f", .inactiveSelection = "#dcb597",
     .itemHover = "#f0e0d2", .pane = "#f4ebe1", .header = "#e5d9cc", .headerHover = "#dbc2ac",
     .popup = "#fbf6f0", .bar = "#f7f0ea", .track = "#f6eee5", .gridline = "#dcbea3",
     .scrollHandle = "#c7b8aa", .scrollHandleHover = "#c09777", .disabledBackground = "#f3e8dc",
     .disabledBorder = "#dcbda2",
     .buttonHover = {"#ecd8c6", "#c9a383"}, .buttonPressed = {"#bf9573", "#d4a680"},
     .defaultButtonHover = {"#b47548", "#9a5625"}, .defaultButtonPressed = {"#915122", "#8a4d20"},
     .radius = 4, .arrows = ImageShade::Dark, .check = ImageShade::Light},
    {.name = "CopperDark",
     .summary = "dark roasted brown with glowing copper highlights.",
     .accent = 0x81030101,
     .palette = {.window = 0x271a12, .base = 0x1c120c, .alternateBase = 0x271c16, .text = 0xf0dccb,
                 .button = 0x4a2f20, .highlight = 0xc8763a, .highlightedText = 0xffffff,
                 .toolTipBase = 0x31261f, .placeholderText = 0xa49285, .link = 0xd08a57,
                 .disabledText = 0x77685c},
     .sheetButton = {"#60483b", "#442b1d"}, .sheetDefaultButton = {"#d08b58", "#b86d35"},
     .border = "#6b4229", .buttonBorder = "#6b4229", .hoverBorder = "#9a5c32",
     .highlightBorder = "#a05e2e", .selection = "#b76c35", .inactiveSelection = "#693f21",
     .itemHover = "#362113", .pane = "#22160f", .header = "#33261d", .headerHover = "#513623",
     .popup = "#20150e", .bar = "#21160f", .track = "#20150e", .gridline = "#4b2f1d",
     .scrollHandle = "#5f5046", .scrollHandleHover = "#895f41", .disabledBackground = "#241810",
     .disabledBorder = "#492e1e",
     .buttonHover = {"#74533f", "#593722"}, .buttonPressed = {"#653d24", "#704428"},
     .defaultButtonHover = {"#d79c71", "#bf8051"}, .defaultButtonPressed = {"#a05e2e", "#98592c"},
     .radius = 4, .arrows = ImageShade::Light, .check = ImageShade::Light},
    {.name = "CoralCrystal",
     .summary = "light coral glass with glossy two-tone buttons.",
     .accent = 0xDAB0DF2C,
     .palette = {.window = 0xfbeee9, .base = 0xfffdfc, .alternateBase = 0xf6f2f1, .text = 0x4a2721,
                 .button = 0xf6b3a2, .highlight = 0xf0644a, .highlightedText = 0xffffff,
                 .toolTipBase = 0xfef6f4, .placeholderText = 0x8d736d, .link = 0xc0503b,
                 .disabledText = 0xb49e99},
     .sheetButton = {"#fce8e3", "#f9cec3", "#f8c5b7", "#f6b3a2"},
     .sheetDefaultButton = {"#f8b9ae", "#f3836e", "#f27861", "#f0644a"},
     .border = "#e39a88", .buttonBorder = "#cc8979", .hoverBorder = "#ea7f69",
     .highlightBorder = "#c0503b", .selection = "#f2735c", .inactiveSelection = "#f8b8ac",
     .itemHover = "#fde6e1", .pane = "#fdf5f2", .header = "#f1e4e0", .headerHover = "#f1cac2",
     .popup = "#fffdfc", .bar = "#fdf6f4", .track = "#fdf7f4", .gridline = "#eec2b6",
     .scrollHandle = "#d4c2bd", .scrollHandleHover = "#df9c8f", .disabledBackground = "#fcf2ef",
     .disabledBorder = "#efc4b8",
     .buttonHover = {"#fce2dc", "#f8c1b4", "#f7b5a6", "#f49f8c"},
     .buttonPressed = {"#f6a999", "#f4937f", "#f59e8c", "#f7b3a5"},
     .defaultButtonHover = {"#f0b6ab", "#e47d69", "#e2715c", "#dd5c44"},
     .defaultButtonPressed = {"#c6624f", "#c0503b", "#c55c49", "#cd7362"},
     .radius = 6, .arrows = ImageShade::Dark, .check = ImageShade::Light},
    {.name = "Diamond",
     .summary = "crisp white and ice-blue facets with a sapphire accent.",
     .accent = 0xB8ABB4A9,
     .palette = {.window = 0xedf2f7, .base = 0xffffff, .alternateBase = 0xf4f4f5, .text = 0x1b2733,
                 .button = 0xd3dde8, .highlight = 0x2f86d1, .highlightedText = 0xffffff,
                 .toolTipBase = 0xf3f8fc, .placeholderText = 0x6b747d, .link = 0x266ba7,
                 .disabledText = 0x99a1a9},
     .sheetButton = {"#f2f5f8", "#e2e9f0", "#dde5ed", "#d3dde8"},
     .sheetDefaultButton = {"#a1c9ea", "#599eda", "#4a96d7", "#2f86d1"},
     .border = "#aab9c9", .buttonBorder = "#95a3b2", .hoverBorder = "#6ca0cd",
     .highlightBorder = "#266ba7", .selection = "#4492d6", .inactiveSelection = "#a1c9ea",
     .itemHover = "#e0edf8", .pane = "#f5f8fb", .header = "#e4e8ed", .headerHover = "#c0d4e7",
     .popup = "#ffffff", .bar = "#f6f8fb", .track = "#f8fafc", .gridline = "#ccd5df",
     .scrollHandle = "#bfc5cc", .scrollHandleHover = "#85acce", .disabledBackground = "#f2f6f9",
     .disabledBorder = "#ccd6e0",
     .buttonHover = {"#e6eef6", "#c8dbec", "#bed4e8", "#aac7e2"},
     .buttonPressed = {"#a7c8e5", "#91badf", "#9dc1e2", "#b2cfe9"},
     .defaultButtonHover = {"#a0c4e3", "#5595cd", "#468cc8", "#2b7bc0"},
     .defaultButtonPressed = {"#3c7ab0", "#266ba7", "#3576ad", "#5189b9"},
     .radius = 3, .arrows = ImageShade::Dark, .check = ImageShade::Light},
    {.name = "EmeraldCrysta",
     .summary = "pale mint glass with glossy emerald controls.",
     .accent = 0xB8796E78,
     .palette = {.window = 0xe7f4ec, .base = 0xfbfefc, .alternateBase = 0xeff4f1, .text = 0x14331f,
                 .button = 0xa8dcbc, .highlight = 0x1b9a52, .highlightedText = 0xffffff,
                 .toolTipBase = 0xf1f9f5, .placeholderText = 0x647c6d, .link = 0x167b42,
                 .disabledText = 0x93a79a},
     .sheetButton = {"#e5f4eb", "#c6e8d3", "#bce4cb", "#a8dcbc"},
     .sheetDefaultButton = {"#98d2b1", "#49ae75", "#39a769", "#1b9a52"},
     .border = "#7fbf98", .buttonBorder = "#6faa86", .hoverBorder = "#4dac75",
     .highlightBorder = "#167b42", .selection = "#31a463", .inactiveSelection = "#96d1b0",
     .itemHover = "#d9efe2", .pane = "#f0f8f3", .header = "#deeae3", .headerHover = "#b7dac6",
     .popup = "#fbfefc", .bar = "#f3faf6", .track = "#f3faf6", .gridline = "#b1d8c0",
     .scrollHandle = "#b9cabf", .scrollHandleHover = "#7ab793", .disabledBackground = "#edf7f1",
     .disabledBorder = "#b3dac2",
     .buttonHover = {"#daf0e3", "#b0dec3", "#a1d8b7", "#85cca2"},
     .buttonPressed = {"#8dcea8", "#70c292", "#7fc89e", "#9bd4b3"},
     .defaultButtonHover = {"#98ccae", "#47a56f", "#379d62", "#198e4b"},
     .defaultButtonPressed = {"#2d8855", "#167b42", "#26844f", "#459568"},
     .radius = 6, .arrows = ImageShade::Dark, .check = ImageShade::Light},
    {.name = "EmeraldDark",
     .summary = "deep forest green with a bright emerald accent.",
     .accent = 0x216F576E,
     .palette = {.window = 0x0f231a, .base = 0x0a1811, .alternateBase = 0x14231b, .text = 0xd5eee0,
                 .button = 0x1b3b2b, .highlight = 0x27b866, .highlightedText = 0xffffff,
                 .toolTipBase = 0x1e2d26, .placeholderText = 0x8aa195, .link = 0x4ac37e,
                 .disabledText = 0x5e7469},
     .border = "#2b5a42", .buttonBorder = "#2b5a42", .hoverBorder = "#298954",
     .highlightBorder = "#1f9352", .selection = "#24a85e", .inactiveSelection = "#176037",
     .itemHover = "#0e301e", .pane = "#0d1e16", .header = "#1b2f26", .headerHover = "#1d4a33",
     .popup = "#0c1c15", .bar = "#0d1e16", .track = "#0c1c15", .gridline = "#1e402e",
     .scrollHandle = "#465c51", .scrollHandleHover = "#3a8159", .disabledBackground = "#0e2017",
     .disabledBorder = "#1d3e2e",
     .buttonHover = {"#1d5236"}, .buttonPressed = {"#1f6740"}, .defaultButtonHover = {"#47c37d"},
     .defaultButtonPressed = {"#1f9352"},
     .radius = 4, .arrows = ImageShade::Light, .check = ImageShade::Light},
    {.name = "Jet",
     .summary = "near-black surfaces with cool grey controls and a steel accent.",
     .accent = 0x84040004,
     .palette = {.window = 0x121315, .base = 0x0a0b0c, .alternateBase = 0x141517, .text = 0xd8dbe0,
                 .button = 0x24262a, .highlight = 0x7f8fa6, .highlightedText = 0xffffff,
                 .toolTipBase = 0x1f2021, .placeholderText = 0x8d8f93, .link = 0x919eb2,
                 .disabledText = 0x616366},
     .border = "#34373c", .buttonBorder = "#34373c", .hoverBorder = "#5a6371",
     .highlightBorder = "#667285", .selection = "#738297", .inactiveSelection = "#3f4651",
     .itemHover = "#1c1f23", .pane = "#0e0f11", .header = "#1e1f21", .headerHover = "#31353c",
     .popup = "#0d0e10", .bar = "#0f1012", .track = "#0d0e10", .gridline = "#232529",
     .scrollHandle = "#494b4e", .scrollHandleHover = "#5f6671", .disabledBackground = "#101112",
     .disabledBorder = "#232528",
     .buttonHover = {"#343940"}, .buttonPressed = {"#444b55"}, .defaultButtonHover = {"#92a0b3"},
     .defaultButtonPressed = {"#667285"},
     .radius = 3, .arrows = ImageShade::Light, .check = ImageShade::Light},
    {.name = "MaterialOxfordBlue",
     .summary = "flat Oxford-blue material surfaces with a sky-blue accent.",
     .accent = 0x88540027,
     .palette = {.window = 0x0c1c30, .base = 0x11253d, .alternateBase = 0x1b2f46, .text = 0xe2e8f1,
                 .button = 0x19324f, .highlight = 0x4d9bf0, .highlightedText = 0xffffff,
                 .toolTipBase = 0x26384f, .placeholderText = 0x919aa8, .link = 0x6baaf0,
                 .disabledText = 0x626e7d},
     .border = "#223d5e", .buttonBorder = "#223d5e", .hoverBorder = "#386ca7",
     .highlightBorder = "#3e7cc0", .selection = "#478fde", .inactiveSelection = "#2c5a8e",
     .itemHover = "#1a3758", .pane = "#0e2036", .header = "#19283c", .headerHover = "#233f60",
     .popup = "#0f2138", .bar = "#0a1829", .track = "#0f2138", .gridline = "#1b3351",
     .scrollHandle = "#485566", .scrollHandleHover = "#4a719d", .disabledBackground = "#0e1f34",
     .disabledBorder = "#172c47",
     .buttonHover = {"#22456c"}, .buttonPressed = {"#2b5787"}, .defaultButtonHover = {"#68aaf2"},
     .defaultButtonPressed = {"#3e7cc0"},
     .radius = 2, .arrows = ImageShade::Light, .check = ImageShade::Light},
    {.name = "PuertoRico",
     .summary = "light sea-foam surfaces with a turquoise accent.",
     .accent = 0x889E6679,
     .palette = {.window = 0xe6f5f2, .base = 0xffffff, .alternateBase = 0xf3f5f5, .text = 0x123a35,
                 .button = 0xbfe7df, .highlight = 0x2fa592, .highlightedText = 0xffffff,
                 .toolTipBase = 0xf3faf8, .placeholderText = 0x63817d, .link = 0x268475,
                 .disabledText = 0x91aaa6},
     .sheetButton = {"#dff3ef", "#b0d5cd"}, .sheetDefaultButton = {"#4eb2a2", "#2b9886"},
     .border = "#7cc9bb", .buttonBorder = "#6cb4a7", .hoverBorder = "#56b7a6",
     .highlightBorder = "#268475", .selection = "#44ae9d", .inactiveSelection = "#a1d6ce",
     .itemHover = "#e0f2ef", .pane = "#f1faf8", .header = "#ddebe8", .headerHover = "#baddd7",
     .popup = "#ffffff", .bar = "#f2faf8", .track = "#f5fbfa", .gridline = "#b0dfd6",
     .scrollHandle = "#b7ccc8", .scrollHandleHover = "#81bcb2", .disabledBackground = "#eef8f6",
     .disabledBorder = "#b1dfd6",
     .buttonHover = {"#d2ede8", "#98c9c0"}, .buttonPressed = {"#85beb4", "#94d3c8"},
     .defaultButtonHover = {"#4ba798", "#288c7b"}, .defaultButtonPressed = {"#268475", "#247d6f"},
     .radius = 5, .arrows = ImageShade::Dark, .check = ImageShade::Light},
    {.name = "Radiant",
     .summary = "graphite surfaces lit by a radiant amber glow.",
     .accent = 0x885C5558,
     .palette = {.window = 0x2a292d, .base = 0x1f1e22, .alternateBase = 0x2a282c, .text = 0xf1ede8,
                 .button = 0x46434a, .highlight = 0xff9a1f, .highlightedText = 0x1f1406,
                 .toolTipBase = 0x343336, .placeholderText = 0xa5a3a1, .link = 0xfcab47,
                 .disabledText = 0x7a7778},
     .sheetButton = {"#6f6c72", "#58565c", "#524f56", "#46434a"},
     .sheetDefaultButton = {"#ffd29a", "#ffae4c", "#ffa73c", "#ff9a1f"},
     .border = "#5a5458", .buttonBorder = "#5a5458", .hoverBorder = "#ac773c",
     .highlightBorder = "#cc7b19", .selection = "#e98e1f", .inactiveSelection = "#845621",
     .itemHover = "#413122", .pane = "#252428", .header = "#363538", .headerHover = "#5e4933",
     .popup = "#232226", .bar = "#242326", .track = "#232226", .gridline = "#423e42",
     .scrollHandle = "#626061", .scrollHandleHover = "#a17747", .disabledBackground = "#27262a",
     .disabledBorder = "#423e42",
     .buttonHover = {"#937e69", "#826a52", "#7d644b", "#74593f"},
     .buttonPressed = {"#a68561", "#906639", "#9c764e", "#b19474"},
     .defaultButtonHover = {"#ffd8aa", "#ffba67", "#ffb45a", "#ffa941"},
     .defaultButtonPressed = {"#d18830", "#cc7b19", "#d08429", "#d69547"},
     .radius = 5, .arrows = ImageShade::Light, .check = ImageShade::Dark},
    {.name = "Stellar",
     .summary = "midnight indigo space with a violet star-glow accent.",
     .accent = 0x88643FB1,
     .palette = {.window = 0x141231, .base = 0x0d0b24, .alternateBase = 0x18162f, .text = 0xe5e3ff,
                 .button = 0x28245e, .highlight = 0x9479ff, .highlightedText = 0xffffff,
                 .toolTipBase = 0x23213a, .placeholderText = 0x9694b1, .link = 0xa48eff,
                 .disabledText = 0x686683},
     .sheetWindow = {"#1a1740", "#0e0c26"}, .sheetButton = {"#423e71", "#252156"},
     .sheetDefaultButton = {"#a48dff", "#886feb"},
     .border = "#3d3785", .buttonBorder = "#3d3785", .hoverBorder = "#6858c2",
     .highlightBorder = "#7661cc", .selection = "#866ee9", .inactiveSelection = "#4a3c87",
     .itemHover = "#211c45", .pane = "#110f2b", .header = "#211f3d", .headerHover = "#383164",
     .popup = "#100e29", .bar = "#110f2a", .track = "#100e29", .gridline = "#2a255e",
     .scrollHandle = "#4f4d6b", .scrollHandleHover = "#6b5fa6", .disabledBackground = "#12102d",
     .disabledBorder = "#28245b",
     .buttonHover = {"#534b8b", "#362f71"}, .buttonPressed = {"#413880", "#483e8e"},
     .defaultButtonHover = {"#b29eff", "#9782eb"}, .defaultButtonPressed = {"#7661cc", "#705cc2"},
     .radius = 5, .arrows = ImageShade::Light, .check = ImageShade::Light},
    {.name = "Sterling",
     .summary = "light brushed silver with a slate accent.",
     .accent = 0x90C6C2CF,
     .palette = {.window = 0xe4e5e8, .base = 0xf8f8f9, .alternateBase = 0xededef, .text = 0x212429,
                 .button = 0xd6d8dd, .highlight = 0x5d6d85, .highlightedText = 0xffffff,
                 .toolTipBase = 0xf5f6f8, .placeholderText = 0x6b6d72, .link = 0x4a576a,
                 .disabledText = 0x96989c},
     .sheetWindow = {"#eeeff1", "#dcdde1"}, .sheetButton = {"#eaecee", "#c5c7cb"},
     .sheetDefaultButton = {"#758397", "#56647a"},
     .border = "#a1a5ad", .buttonBorder = "#8e9299", .hoverBorder = "#7f8999",
     .highlightBorder = "#4a576a", .selection = "#6c7b91", .inactiveSelection = "#b2b9c5",
     .itemHover = "#e1e3e8", .pane = "#edeef0", .header = "#dbdcdf", .headerHover = "#c2c6cd",
     .popup = "#f8f8f9", .bar = "#f2f2f4", .track = "#f0f0f2", .gridline = "#c4c6cb",
     .scrollHandle = "#b9bbbe", .scrollHandleHover = "#949ca7", .disabledBackground = "#eaebed",
     .disabledBorder = "#c2c5ca",
     .buttonHover = {"#e0e2e6", "#b1b5bd"}, .buttonPressed = {"#a0a6b0", "#b2b8c3"},
     .defaultButtonHover = {"#6f7b8e", "#4f5c70"}, .defaultButtonPressed = {"#4a576a", "#465365"},
     .radius = 3, .arrows = ImageShade::Dark, .check = ImageShade::Light},
    {.name = "Transparent",
     .summary = "dark, translucent-looking glass with a bright blue accent.",
     .accent = 0xFF15A6E5,
     .palette = {.window = 0x0f1c28, .base = 0x0b1620, .alternateBase = 0x16212b, .text = 0xe6f1fa,
                 .button = 0x1c3142, .highlight = 0x15a6e5, .highlightedText = 0xffffff,
                 .toolTipBase = 0x212c36, .placeholderText = 0x94a0aa, .link = 0x3fb5e9,
                 .disabledText = 0x65717c},
     .sheetWindow = {"#132636", "#0a141d"}, .sheetButton = {"rgba(255, 255, 255, 22)"},
     .sheetBase = "rgba(0, 0, 0, 70)", .sheetAlternateBase = "rgba(255, 255, 255, 8)",
     .border = "rgba(255, 255, 255, 45)", .buttonBorder = "rgba(255, 255, 255, 50)",
     .hoverBorder = "#20759e", .highlightBorder = "#1185b7", .selection = "#1498d1",
     .inactiveSelection = "rgba(21, 166, 229, 90)", .itemHover = "rgba(21, 166, 229, 45)",
     .pane = "rgba(255, 255, 255, 14)", .header = "rgba(255, 255, 255, 18)",
     .headerHover = "rgba(21, 166, 229, 60)", .popup = "#0d1823", .bar = "rgba(0, 0, 0, 60)",
     .track = "rgba(255, 255, 255, 10)", .gridline = "rgba(255, 255, 255, 25)",
     .scrollHandle = "#4b5863", .scrollHandleHover = "#357797",
     .disabledBackground = "rgba(255, 255, 255, 6)", .disabledBorder = "rgba(255, 255, 255, 20)",
     .buttonHover = {"rgba(21, 166, 229, 70)"}, .buttonPressed = {"rgba(21, 166, 229, 120)"},
     .defaultButtonHover = {"#38b3e9"}, .defaultButtonPressed = {"#1185b7"},
     .radius = 5, .arrows = ImageShade::Light, .check = ImageShade::Light},
    {.name = "Vapor",
     .summary = "neon dusk: dark violet surfaces with hot pink and cyan.",
     .accent = 0x760023A6,
     .palette = {.window = 0x1c1233, .base = 0x140c27, .alternateBase = 0x1f1732, .text = 0xf4e9ff,
                 .button = 0x34205a, .highlight = 0xff4fc8, .highlightedText = 0xffffff,
                 .toolTipBase = 0x2a223d, .placeholderText = 0xa297b1, .link = 0x44e4ee,
                 .disabledText = 0x726885},
     .sheetWindow = {"#23153f", "#170e2b"}, .sheetButton = {"#4c3b6e", "#301d53"},
     .sheetDefaultButton = {"#ff69d0", "#eb49b8"},
     .border = "#5c3a92", .buttonBorder = "#5c3a92", .hoverBorder = "#ae44ad",
     .highlightBorder = "#cc3fa0", .selection = "#e848b8", .inactiveSelection = "#7e2a6f",
     .itemHover = "#37163f", .pane = "#180f2e", .header = "#291f3f", .headerHover = "#54295a",
     .popup = "#170e2c", .bar = "#180f2b", .track = "#170e2c", .gridline = "#3f2867",
     .scrollHandle = "#584e6c", .scrollHandleHover = "#44e4ee", .disabledBackground = "#1a102f",
     .disabledBorder = "#3c2662",
     .buttonHover = {"#6d427f", "#522565"}, .buttonPressed = {"#66296f", "#712e7b"},
     .defaultButtonHover = {"#ff80d7", "#eb61bf"}, .defaultButtonPressed = {"#cc3fa0", "#c23c98"},
     .radius = 4, .arrows = ImageShade::Light, .check = ImageShade::Light},
    {.name = "WedgewoodLight",
     .summary = "pale porcelain with Wedgwood-blue controls.",
     .accent = 0x819399B1,
     .palette = {.window = 0xedf2f6, .base = 0xffffff, .alternateBase = 0xf4f5f5, .text = 0x1e3040,
                 .button = 0xd1dfe9, .highlight = 0x4e7f9e, .highlightedText = 0xffffff,
                 .toolTipBase = 0xf4f7f9, .placeholderText = 0x6d7a85, .link = 0x3e667e,
                 .disabledText = 0x9aa4ad},
     .sheetButton = {"#e8eff4", "#c0cdd6"}, .sheetDefaultButton = {"#6992ad", "#487591"},
     .border = "#9bb3c5", .buttonBorder = "#889fb1", .hoverBorder = "#7499b2",
     .highlightBorder = "#3e667e", .selection = "#608ca8", .inactiveSelection = "#afc5d3",
     .itemHover = "#e4ecf0", .pane = "#f5f8fa", .header = "#e4e8ec", .headerHover = "#c6d3dc",
     .popup = "#ffffff", .bar = "#f6f8fa", .track = "#f8fafb", .gridline = "#c3d1dc",
     .scrollHandle = "#bfc7ce", .scrollHandleHover = "#92aabb", .disabledBackground = "#f2f6f9",
     .disabledBorder = "#c4d2de",
     .buttonHover = {"#dce6ee", "#aabeca"}, .buttonPressed = {"#99afbd", "#aac2d2"},
     .defaultButtonHover = {"#638aa2", "#426c85"}, .defaultButtonPressed = {"#3e667e", "#3b6178"},
     .radius = 4, .arrows = ImageShade::Dark, .check = ImageShade::Light},
    // Not offered by the options dialog: reached by resource name only, with
    // the default accent.
    {.name = "Win7Style",
     .summary = "light window chrome with glossy grey buttons that glow blue on hover.",
     .accent = kDefaultAccent,
     .palette = {.window = 0xf0f0f0, .base = 0xffffff, .alternateBase = 0xf4f4f4, .text = 0x1a1a1a,
                 .button = 0xdcdcdc, .highlight = 0x3399ff, .highlightedText = 0xffffff,
                 .toolTipBase = 0xf3f9ff, .placeholderText = 0x6b6b6b, .link = 0x297acc,
                 .disabledText = 0x9a9a9a},
     .sheetButton = {"#f4f4f4", "#e8e8e8", "#e4e4e4", "#dcdcdc"},
     .sheetDefaultButton = {"#a3d1ff", "#5cadff", "#4ea6ff", "#3399ff"},
     .border = "#a0a0a0", .buttonBorder = "#8c8c8c", .hoverBorder = "#6a9cd0",
     .highlightBorder = "#297acc", .selection = "#47a3ff", .inactiveSelection = "#a3d1ff",
     .itemHover = "#e0f0ff", .pane = "#f7f7f7", .header = "#e6e6e6", .headerHover = "#c2d7eb",
     .popup = "#ffffff", .bar = "#f8f8f8", .track = "#f9f9f9", .gridline = "#c6c6c6",
     .scrollHandle = "#c1c1c1", .scrollHandleHover = "#88b1da", .disabledBackground = "#f4f4f4",
     .disabledBorder = "#c8c8c8",
     .buttonHover = {"#e8eff7", "#cdddee", "#c4d7eb", "#b2cbe5"},
     .buttonPressed = {"#adcdee", "#98c1ea", "#a3c8ec", "#b7d4f0"},
     .defaultButtonHover = {"#a1ccf6", "#59a4ef", "#4a9cee", "#2f8deb"},
     .defaultButtonPressed = {"#3e87d1", "#297acc", "#3883d0", "#5495d6"},
     .radius = 3, .arrows = ImageShade::Dark, .check = ImageShade::Light},
    {.name = "Win8Style",
     .summary = "flat light chrome with square controls and a cyan-blue accent.",
     .accent = kDefaultAccent,
     .palette = {.window = 0xf0f0f0, .base = 0xffffff, .alternateBase = 0xf4f4f4, .text = 0x1a1a1a,
                 .button = 0xe2e2e2, .highlight = 0x2a9fd6, .highlightedText = 0xffffff,
                 .toolTipBase = 0xf2f9fd, .placeholderText = 0x6b6b6b, .link = 0x227fab,
                 .disabledText = 0x9a9a9a},
     .border = "#acacac", .buttonBorder = "#969696", .hoverBorder = "#6ba6c1",
     .highlightBorder = "#227fab", .selection = "#3fa9da", .inactiveSelection = "#9fd4ed",
     .itemHover = "#dff1f9", .pane = "#f7f7f7", .header = "#e6e6e6", .headerHover = "#c0d8e3",
     .popup = "#ffffff", .bar = "#f8f8f8", .track = "#f9f9f9", .gridline = "#cdcdcd",
     .scrollHandle = "#c1c1c1", .scrollHandleHover = "#85b3c9", .disabledBackground = "#f4f4f4",
     .disabledBorder = "#cecece",
     .buttonHover = {"#c1d6e0"}, .buttonPressed = {"#a2cbde"}, .defaultButtonHover = {"#2792c5"},
     .defaultButtonPressed = {"#227fab"},
     .radius = 0, .arrows = ImageShade::Dark, .check = ImageShade::Light},
    {.name = "Win10Style",
     .summary = "flat light chrome with square controls and a deep blue accent.",
     .accent = kDefaultAccent,
     .palette = {.window = 0xf0f0f0, .base = 0xffffff, .alternateBase = 0xf2f2f2, .text = 0x000000,
                 .button = 0xe1e1e1, .highlight = 0x0078d7, .highlightedText = 0xffffff,
                 .toolTipBase = 0xf0f7fd, .placeholderText = 0x5b5b5b, .link = 0x0060ac,
                 .disabledText = 0x909090},
     .border = "#adadad", .buttonBorder = "#939393", .hoverBorder = "#5692c2",
     .highlightBorder = "#0060ac", .selection = "#1a86db", .inactiveSelection = "#8cc2ed",
     .itemHover = "#d9ebf9", .pane = "#f7f7f7", .header = "#e6e6e6", .headerHover = "#b8d0e3",
     .popup = "#ffffff", .bar = "#f8f8f8", .track = "#f9f9f9", .gridline = "#cecece",
     .scrollHandle = "#bbbbbb", .scrollHandleHover = "#70a0c6", .disabledBackground = "#f4f4f4",
     .disabledBorder = "#cecece",
     .buttonHover = {"#b8cedf"}, .buttonPressed = {"#92bcde"}, .defaultButtonHover = {"#006ec6"},
     .defaultButtonPressed = {"#0060ac"},
     .radius = 0, .arrows = ImageShade::Dark, .check = ImageShade::Light},
};
// clang-format on

QString rgbText(QRgb rgb) {
    // Writes a palette value as the sheet's "#rrggbb" text; QColor::name in its default format
    // leaves alpha out, so the table's six-digit values come out as written, for example 0x1e3a47
    // as "#1e3a47".
    return QColor::fromRgb(rgb).name();
}

// Used for the three radius keys, which the sheet needs as lengths with a unit.
QString pixels(int n) {
    // Turns a length into sheet pixel text: 5 becomes "5px", 0 becomes "0px".
    return QStringLiteral("%1px").arg(n);
}

QString shadeText(ImageShade shade) {
    // Every shade other than Light maps to "dark", so the placeholder always gets one of the two
    // words and is never empty.
    return shade == ImageShade::Light ? QStringLiteral("light") : QStringLiteral("dark");
}

} // namespace

std::span<const Theme> Themes() {
    // The span covers every row in table order, including rows the options dialog does not offer,
    // and stays valid for the whole run because it points into constant storage.
    return kThemes;
}

const Theme* FindTheme(QStringView name) {
    // An empty name returns null at once without scanning the table.
    if (name.isEmpty())
        return nullptr;
    // Rows are scanned in table order and the first whole-name match wins; "copperdark" finds
    // CopperDark and not Copper, because the comparison covers the full string rather than a
    // prefix.
    for (const Theme& theme : kThemes) {
        // Case is ignored, so "JET", "jet" and "Jet" all find the Jet row; the row's name is read
        // as Latin-1 for the comparison.
        if (name.compare(QLatin1String(theme.name), Qt::CaseInsensitive) == 0)
            return &theme;
    }
    // Null tells the caller that no row has this name; otherwise the returned pointer points into
    // the static table and stays valid for the whole run.
    return nullptr;
}

// Builds the map from placeholder name to sheet text for one theme row. Palette colours become
// "#rrggbb" strings, fills become colours or gradients, and three sizes are derived from the
// radius. A key is absent exactly when its value would be empty, so a caller can tell an unset
// value from a set one by looking the key up.
QHash<QString, QString> SheetValues(const Theme& t) {
    const ThemePalette& p = t.palette;
    // Each key is put once; QHash::insert would overwrite on a repeated key, so adding a second
    // put under an existing name silently replaces the first value.
    QHash<QString, QString> values;
    // A value the row leaves out is left out here too, so that its
    // placeholder stays unfilled instead of becoming an empty value.
    auto put = [&values](const char* placeholder, const QString& value) {
        // Only non-empty text is stored, so an empty fill result or an empty row string leaves the
        // key absent and a lookup for it finds nothing.
        if (!value.isEmpty())
            values.insert(QString::fromLatin1(placeholder), value);
    };
    // Table strings are plain ASCII colour text, names and summaries, so reading them as Latin-1
    // keeps them exactly as written.
    auto text = [](const char* s) { return QString::fromLatin1(s); };
    // Picks the row's own sheet text when the pointer is set and the palette colour otherwise;
    // Transparent sets sheetBase to "rgba(0, 0, 0, 70)", so its base key gets that string instead
    // of "#0b1620".
    auto textOr = [](const char* s, QRgb otherwise) {
        return s != nullptr ? QString::fromLatin1(s) : rgbText(otherwise);
    };

    // The name and summary sit beside the colours under the keys "name" and "summary" and follow
    // the same skip-empty rule.
    put("name", text(t.name));
    put("summary", text(t.summary));

    // The window may be a gradient: Stellar's sheetWindow {"#1a1740", "#0e0c26"} yields a two-stop
    // gradient, while a row whose sheetWindow has no usable stop count gets the flat palette
    // window colour.
    put("window", t.sheetWindow.text(rgbText(p.window)));
    put("base", textOr(t.sheetBase, p.base));
    put("alternateBase", textOr(t.sheetAlternateBase, p.alternateBase));
    // The text colour and the roles from highlight down have no sheet override and always come
    // from the palette, so each of these keys is always present.
    put("text", rgbText(p.text));
    // When sheetButton has no usable stop count the flat palette button colour is used, so the key
    // is always filled.
    put("button", t.sheetButton.text(rgbText(p.button)));
    // The default button falls back to the highlight colour, not the button colour, so without a
    // sheetDefaultButton it still stands apart from ordinary buttons in the accent colour.
    put("defaultButton", t.sheetDefaultButton.text(rgbText(p.highlight)));
    // highlight is also stored in flat form under its own key, separate from the defaultButton
    // value that may be a gradient.
    put("highlight", rgbText(p.highlight));
    put("highlightedText", rgbText(p.highlightedText));
    put("toolTipBase", rgbText(p.toolTipBase));
    put("placeholderText", rgbText(p.placeholderText));
    put("link", rgbText(p.link));
    put("disabledText", rgbText(p.disabledText));

    // These come straight from the row's strings and may be hex colours or rgba() text with
    // transparency, as Transparent's are; any that comes out empty is left out by put.
    put("border", text(t.border));
    put("buttonBorder", text(t.buttonBorder));
    put("hoverBorder", text(t.hoverBorder));
    put("highlightBorder", text(t.highlightBorder));
    put("selection", text(t.selection));
    put("inactiveSelection", text(t.inactiveSelection));
    put("itemHover", text(t.itemHover));
    put("pane", text(t.pane));
    put("header", text(t.header));
    put("headerHover", text(t.headerHover));
    put("popup", text(t.popup));
    put("bar", text(t.bar));
    put("track", text(t.track));
    put("gridline", text(t.gridline));
    put("scrollHandle", text(t.scrollHandle));
    put("scrollHandleHover", text(t.scrollHandleHover));
    put("disabledBackground", text(t.disabledBackground));
    put("disabledBorder", text(t.disabledBorder));
    // Hover and pressed fills get an empty fallback, so a fill without a usable stop count leaves
    // its key absent instead of borrowing a colour. One-stop fills such as Jet's buttonHover
    // "#343940" give a flat colour; two- and four-stop fills give gradients shaped like the
    // matching button fill.
    put("buttonHover", t.buttonHover.text({}));
    put("buttonPressed", t.buttonPressed.text({}));
    put("defaultButtonHover", t.defaultButtonHover.text({}));
    put("defaultButtonPressed", t.defaultButtonPressed.text({}));

    // The row's radius is used as is, so radius 5 gives "5px".
    put("radius", pixels(t.radius));
    // Inputs use one pixel less than the theme radius, floored at zero: radius 5 gives "4px", and
    // the square Win8Style and Win10Style rows with radius 0 give "0px" instead of "-1px".
    put("inputRadius", pixels(std::max(t.radius - 1, 0)));
    // Indicators are capped at three pixels: CoralCrystal's radius 6 gives "3px", while
    // MaterialOxfordBlue's 2 stays "2px".
    put("indicatorRadius", pixels(std::min(t.radius, 3)));
    // Arrow and check shades are set separately per row: Copper uses dark arrows with a light
    // check, Radiant light arrows with a dark check.
    put("arrowShade", shadeText(t.arrows));
    put("checkShade", shadeText(t.check));
    // The hash is returned by value, so the caller owns its copy and changes to it never reach the
    // table.
    return values;
}

} // namespace tarn::styles
