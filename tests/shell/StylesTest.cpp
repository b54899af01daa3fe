/*
 * Tests the style layer: which style resources exist, how offered names map to sheets and accent
 * colours, how ApplyApplicationStyle sets the application's sheet and palette, and that each sheet
 * paints every control without warnings. The fixtures StylesTest and EachStyleSheet clear the
 * application sheet and palette after each test, so one test's style does not carry into the next.
 * Sheets and palettes are frozen as SHA-256 digests, with readable spot checks beside them to show
 * where a change landed. WidgetTree builds one window with each styled control plus accent shapes,
 * and the parameterised test paints it under every resource. SavedStyleName is checked last.
 */
#include "shell/Styles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <memory>
#include <ostream>
#include <set>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// PrintTo sits inside Qt's namespace so that gtest finds it for QString by argument-dependent
// lookup.
QT_END_NAMESPACE

using namespace tarn::styles;

namespace {

// Every style resource the program must carry.
const QStringList kResources = {
    "CALYPSO",        "COPPER",      "COPPERDARK", "CORALCRYSTAL",       "DIAMOND",
    "EMERALDCRYSTA",  "EMERALDDARK", "JET",        "MATERIALOXFORDBLUE", "PUERTORICO",
    "RADIANT",        "STELLAR",     "STERLING",   "TRANSPARENT",        "VAPOR",
    "WEDGEWOODLIGHT", "NATIVEGUI",   "WIN7STYLE",  "WIN8STYLE",          "WIN10STYLE"};

// The shapes the main window colours with the accent itself.
const QStringList kAccentShapes = {"RectangleStatus",   "RadiantGear1",
                                   "RectangleRoomList", "RectangleLogInStatus",
                                   "RectangleProfile",  "RectangleEditYourProfile"};

// Records the platform's window colour before any style is applied, so tests can tell when the
// native look is back.
class StylesTest : public ::testing::Test {
protected:
    void SetUp() override { originalWindow_ = QApplication::palette().color(QPalette::Window); }
    void TearDown() override {
        // Both are reset because applying a style changes the sheet and the palette; an empty
        // sheet and a default QPalette undo each.
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }
    // Window colour of the application palette, read in SetUp before the test applies any style.
    QColor originalWindow_;
};

TEST_F(StylesTest, CarriesExactlyTheStyleResources) {
    // The order StyleResourceNames returns is not checked; both lists are sorted so that only the
    // set of names must match.
    QStringList found = StyleResourceNames();
    QStringList expected = kResources;
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);

    // The sheets come from one template; no sheet of a single style is
    // compiled in beside it.
    InitStyleResources();
    // QDir::Files lists only files, so an images subdirectory that the sheets point into does not
    // count against the single template.
    EXPECT_EQ(QDir(":/styles").entryList(QDir::Files), QStringList{"Theme.qss.in"});
}

// Offered names are display names: 17 of them, the 20 resources without the three WIN*STYLE ones,
// with "Native GUI" spelled with a blank.
TEST_F(StylesTest, OfferedNamesHaveSheetsAndAccentsExceptNativeGui) {
    const QStringList names = OfferedStyleNames();
    ASSERT_EQ(names.size(), 17);
    EXPECT_EQ(names.first(), "Calypso");
    EXPECT_EQ(names.indexOf("Native GUI"), 14);
    EXPECT_EQ(names.last(), "WedgewoodLight");

    // Inserting a repeated sheet into the set returns false, which catches two names that map to
    // the same text.
    std::set<QString> distinctSheets;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<QString> sheet = StyleSheetFor(name);
        // Native GUI is the one offered name with no sheet, and its accent falls back to the
        // default.
        if (name == "Native GUI") {
            EXPECT_FALSE(sheet.has_value());
            EXPECT_EQ(AccentColor(name), DefaultAccentColor());
            continue;
        }
        ASSERT_TRUE(sheet.has_value());
        EXPECT_FALSE(sheet->trimmed().isEmpty());
        EXPECT_TRUE(distinctSheets.insert(*sheet).second) << "sheet shared with another style";
        // Each themed offered name has an accent other than the default; the accents are not
        // compared with one another.
        EXPECT_NE(AccentColor(name), DefaultAccentColor());
    }
    // These resources are not offered but still resolve to sheets, and each must differ from every
    // sheet seen so far.
    for (const char* unoffered : {"WIN7STYLE", "WIN8STYLE", "WIN10STYLE"}) {
        SCOPED_TRACE(unoffered);
        const std::optional<QString> sheet = StyleSheetFor(unoffered);
        ASSERT_TRUE(sheet.has_value());
        EXPECT_FALSE(sheet->trimmed().isEmpty());
        EXPECT_TRUE(distinctSheets.insert(*sheet).second);
    }
}

TEST_F(StylesTest, SheetLookupIgnoresCaseButAccentLookupDoesNot) {
    const struct {
        const char* name;
        const char* resource; // nullptr: no sheet
        // Only the exact display spellings "Jet", "Sterling", "Transparent" and "Vapor" get their
        // own accent; every other spelling, upper or lower case included, gets DefaultAccentColor.
        QRgb accent;
    } cases[] = {
        {"Jet", "JET", 0x84040004},
        {"jet", "JET", 0xFFD8BFD8},
        {"JET", "JET", 0xFFD8BFD8},
        {"Sterling", "STERLING", 0x90C6C2CF},
        {"Transparent", "TRANSPARENT", 0xFF15A6E5},
        {"Vapor", "VAPOR", 0x760023A6},
        {"Native GUI", nullptr, 0xFFD8BFD8},
        {"NativeGUI", "NATIVEGUI", 0xFFD8BFD8},
        {"Win10Style", "WIN10STYLE", 0xFFD8BFD8},
        {"", nullptr, 0xFFD8BFD8},
        {"Unknown", nullptr, 0xFFD8BFD8},
        {"JET.qss", nullptr, 0xFFD8BFD8},
        {"../styles/JET", nullptr, 0xFFD8BFD8},
        {"Jet ", nullptr, 0xFFD8BFD8},
    };
    // The default is pinned, so the fallback rows compare against a fixed value.
    EXPECT_EQ(DefaultAccentColor(), 0xFFD8BFD8u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccentColor(c.name), c.accent);
        // Sheet lookup accepts any case of a resource name ("jet", "Win10Style") but rejects the
        // display name with a blank, a ".qss" suffix, a path and a trailing space.
        const std::optional<QString> sheet = StyleSheetFor(c.name);
        if (c.resource == nullptr) {
            EXPECT_FALSE(sheet.has_value());
        } else {
            ASSERT_TRUE(sheet.has_value());
            // Compared with the sheet fetched by the upper-case resource name, so a
            // case-insensitive match must yield the same text.
            EXPECT_EQ(*sheet, StyleSheetFor(c.resource).value());
        }
    }
}

TEST_F(StylesTest, ApplyingAnUnmatchedNameKeepsTheCurrentLook) {
    // Jet gives a known non-native look to watch for unwanted changes.
    ASSERT_TRUE(ApplyApplicationStyle("Jet"));
    const QString jetSheet = StyleSheetFor("Jet").value();
    EXPECT_EQ(qApp->styleSheet(), jetSheet);
    const QPalette jetPalette = QApplication::palette();
    // Jet must change the window colour, or the later check that the native palette is restored
    // would prove nothing.
    EXPECT_NE(jetPalette.color(QPalette::Window), originalWindow_);

    // Each of these returns false and leaves both the sheet and the palette as Jet left them.
    for (const char* name : {"Native GUI", "", "Unknown"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ApplyApplicationStyle(name));
        EXPECT_EQ(qApp->styleSheet(), jetSheet);
        EXPECT_EQ(QApplication::palette(), jetPalette);
    }

    // The native resource itself, reached without the blank, restores the
    // framework's own look.
    ASSERT_TRUE(ApplyApplicationStyle("nativegui"));
    // The installed sheet is the NATIVEGUI resource text, a comment without rules, not an empty
    // string; the palette goes back to the colour SetUp recorded.
    EXPECT_EQ(qApp->styleSheet(), StyleSheetFor("NATIVEGUI").value());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), originalWindow_);
}

TEST_F(StylesTest, NoSheetNamesTheAccentShapes) {
    for (const QString& resource : kResources) {
        SCOPED_TRACE(resource.toStdString());
        // value_or lets a name with no sheet be searched as empty text rather than throw from
        // value().
        const QString sheet = StyleSheetFor(resource).value_or(QString());
        for (const QString& shape : kAccentShapes)
            EXPECT_FALSE(sheet.contains(shape, Qt::CaseInsensitive)) << shape.toStdString();
    }
}

// The sheets and palettes of the themes, frozen: SHA-256 of each sheet's
// UTF-8 text and of the palette roles applying it sets (see paletteText).
// The spot checks below say where a sheet went wrong when a digest differs.
struct FrozenTheme {
    // Resource name as it appears in kResources.
    const char* resource;
    const char* sheetSha256;
    // Set only for NATIVEGUI, whose palette is compared by window colour alone.
    const char* paletteSha256; // nullptr: the platform's palette
};

// One entry per resource; any intended change to a sheet or a palette means recomputing its digest
// here.
const FrozenTheme kFrozenThemes[] = {
    {"CALYPSO", "2a8409e42cf1177e5c81ac94ca3f4252b237200db9135862b9914c3194e153f9",
     "d5bf1e5322e808227f36abc8157db20837fcaf7b2554a67763fdb493153645e4"},
    {"COPPER", "bc4a005a93093d43f6246941b984a025dda03b68e59966ee996e1ebf1fa83fa9",
     "fe05e82ab7660e8f9c2517d565890758d029432a1b72fdeead8ec41a6eafe5f6"},
    {"COPPERDARK", "190189a38f4b84d34967ca8bc16faf20956789f522794a269e85fb127d01f8f1",
     "c42c80539348634b686dcebbfd18e11c59730d1d200c2e4ff6ec8db1b6bea712"},
    {"CORALCRYSTAL", "c5d3cd57350265053497bf71ca9a62ff9537933c13dd425b11f1d592dab34001",
     "307e5bf3e2db5dc6af4bfc4a8a1982e3ea3a0dd706b042887656b6c9ba8b6b71"},
    {"DIAMOND", "66a2656ac0acabd6042693f3f2a783fca227328dffc337dd4d0bff0ed7401d56",
     "dbb9d4ffe155eeec6f3bd28c086f8dafd99e2e9c912fd9802b0dccdd3b4210d1"},
    {"EMERALDCRYSTA", "16570db211353f73961e8d680476bfa877b86bbb7999253fdfb0882de9c92908",
     "88fbc4fafb18eba8f6dd6ab26c11f6fe4db3339f3b156cf68213756deb45c7d0"},
    {"EMERALDDARK", "e21c024f975dde69214ff8060a16362f3ee3a9502efe47235502033e93e6b108",
     "beb7fceb5c63e3d6f24c580f5f6cbb7b3ada5968f0709eb5060af9cec34f4b6f"},
    {"JET", "9fb36b2cb9ce66c927c979d317d4d9305ad307c7cbbcee3d1b080c8f74045643",
     "4c5985430a053c65a8d5116bd15c24933b977714159465827be0894652e86f97"},
    {"MATERIALOXFORDBLUE", "5ce795d841bf9267b1983fe21fb847211e367733b92f3e6c85fefdd69b81ec48",
     "6d6e608813743794cf7e65dcfe0326e647581d16d434f0fed847c9bab2e93daf"},
    {"NATIVEGUI", "2f1d3b4833625682d0fe8063b16dd37d9f469c914731df99e10073f8d5623d60", nullptr},
    {"PUERTORICO", "cb033d4e8dda995b8ac08a850f94c8a560d78b8ff5ce5232b3723f30dfebda3e",
     "bdf2ae16b380299fec84c418adbaeacb7464b4bdfd6bac3996c31c3d30232dd4"},
    {"RADIANT", "41c667219afce5166489934bcabbcb9be1e13bc4a687adf01f1c59d59a828ddb",
     "e4103b6a6c4599556ef577d14256641d06c3d97c945be822a4e1ed83c8beaf34"},
    {"STELLAR", "30a6c86a8decc498f9b235cac7c507dba147979c13ee10924bfd0c94d3473d64",
     "708bf570af7ceb43116bdcc5fc19220858c78e200c985949162780a8f2a0827d"},
    {"STERLING", "6b90b9c5af5f0be05d96c8ca6ab63bed8ecd1019ac88612736f2908202f31ef1",
     "01f3d7d302196a59b32ba4f41149b28efcddd50410720e1698513e99ad2e4d1b"},
    {"TRANSPARENT", "787db25e5a8e5b01abdaa151817207dc798cc6bfe8756f3bd25e0510903b6e7c",
     "4f0ef7cc375d0a9fc3960f1a6a74f90e20b3cca073ae38ea77e0a185ca83f54d"},
    {"VAPOR", "65e860d570c0a8ae9dbb2ba98be4475756f80c46abe44310747b5fcec4845ac0",
     "22a1fa72914ea9d0f6ecb003d5a5c59c9d260fe5fd74099b5e6cd4c328a719e8"},
    {"WEDGEWOODLIGHT", "60dadd34d6c908248b6246fbaaee87eeaed3acf1b1116d9d848ca1709517fc1d",
     "681864f5a21f2251cf9fcb628e72823fa0c461d7e8e05812ef97b0bd44e9e860"},
    {"WIN10STYLE", "254e93231c6a6f937ab20383f5443530b5c3ffff5abb49e9714daa2d3db24bbb",
     "421fd0e15c90b4b1fcd1626f127d5526ae0a97408cd331d8f959d392af452c2e"},
    {"WIN7STYLE", "cbd0366a256ec4225aa11cca60a2ae89477889d32f3df6f6eef666ad9da9261a",
     "dad11d94d8233e170a572a8d6996fc744f9bbe3b642d337ebd6b120c26e2cb6c"},
    {"WIN8STYLE", "21ab5c1ede8538c9deb31a79b35c8c1c40abb1065a0b018f04344b382d450e7c",
     "95fcf27aca9bd804af6bfa9e0366b88f10de55e8724c7c6c2f11220826431e8d"},
};

QString sha256Hex(const QByteArray& bytes) {
    // toHex gives lower-case hex, the form the table stores.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The palette roles a style sets, one "group role #aarrggbb" line each, in
// the active and the disabled colour group (the ones whose colours differ).
QString paletteText(const QPalette& p) {
    // The order of these roles and their numeric values both feed the digest, so reordering or
    // adding a role changes every palette digest.
    const QPalette::ColorRole roles[] = {
        QPalette::Window,          QPalette::WindowText,  QPalette::Base,
        QPalette::AlternateBase,   QPalette::Text,        QPalette::Button,
        QPalette::ButtonText,      QPalette::BrightText,  QPalette::Highlight,
        QPalette::HighlightedText, QPalette::ToolTipBase, QPalette::ToolTipText,
        QPalette::PlaceholderText, QPalette::Link,        QPalette::LinkVisited};
    QString text;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
        for (QPalette::ColorRole role : roles) {
            // name(QColor::HexArgb) writes lower-case "#aarrggbb", so Jet's active Window colour
            // 0xFF121315 becomes "#ff121315" on its line.
            text += QString("%1 %2 %3\n")
                        .arg(int(group))
                        .arg(int(role))
                        .arg(p.color(group, role).name(QColor::HexArgb));
        }
    }
    return text;
}

TEST_F(StylesTest, EveryThemeKeepsItsSheetAndPaletteByteForByte) {
    // Equal counts together with the contains check below tie the table to kResources.
    ASSERT_EQ(std::size(kFrozenThemes), std::size_t(kResources.size()));
    for (const FrozenTheme& theme : kFrozenThemes) {
        SCOPED_TRACE(theme.resource);
        ASSERT_TRUE(kResources.contains(theme.resource));
        const std::optional<QString> sheet = StyleSheetFor(theme.resource);
        ASSERT_TRUE(sheet.has_value());
        // The digest covers the UTF-8 bytes, so any edit to a sheet, whitespace included, fails
        // here.
        EXPECT_EQ(sha256Hex(sheet->toUtf8()), theme.sheetSha256);

        // Styles are applied one after another in table order with no reset in between, so each
        // digest is of the palette left by this call.
        ASSERT_TRUE(ApplyApplicationStyle(theme.resource));
        if (theme.paletteSha256 == nullptr) {
            // The platform palette is not frozen, so only its window colour is compared with the
            // one SetUp recorded.
            EXPECT_EQ(QApplication::palette().color(QPalette::Window), originalWindow_);
        } else {
            // On a mismatch the palette's lines are printed so the changed role can be read off.
            EXPECT_EQ(sha256Hex(paletteText(QApplication::palette()).toUtf8()), theme.paletteSha256)
                << paletteText(QApplication::palette()).toStdString();
        }
    }
}

// Readable checks of the kinds of value that differ between the sheets:
// plain colours, gradients, translucent colours, radii, image variants and
// the opening comment.
TEST_F(StylesTest, SheetsCarryTheirThemesValues) {
    // Each text, newlines and indentation included, must appear verbatim in the resource's sheet.
    const struct {
        const char* resource;
        const char* text;
    } cases[] = {
        {"JET", "/* Jet: near-black surfaces with cool grey controls and a steel accent.\n"},
        {"JET", "QMainWindow, QDialog {\n    background: #121315;\n}\n"},
        {"JET", "QPushButton, QToolButton {\n    background: #24262a;\n    color: #d8dbe0;\n"
                "    border: 1px solid #34373c;\n    border-radius: 3px;\n"},
        {"JET", "QLineEdit {\n    background: #0a0b0c;\n    border: 1px solid #34373c;\n"
                "    border-radius: 2px;\n"},
        {"JET", "    image: url(:/styles/images/arrow-down-light.png);\n"},
        {"VAPOR", "/* Vapor: neon dusk: dark violet surfaces with hot pink and cyan.\n"},
        {"VAPOR", "QMainWindow, QDialog {\n    background: qlineargradient(x1:0, y1:0, x2:0, "
                  "y2:1, stop:0 #23153f, stop:1 #170e2b);\n}\n"},
        {"VAPOR", "QScrollBar::handle:hover {\n    background: #44e4ee;\n}\n"},
        {"CORALCRYSTAL", "QPushButton:default {\n    background: qlineargradient(x1:0, y1:0, "
                         "x2:0, y2:1, stop:0 #f8b9ae, stop:0.49 #f3836e, stop:0.5 #f27861, "
                         "stop:1 #f0644a);\n"},
        {"CORALCRYSTAL", "    image: url(:/styles/images/arrow-down-dark.png);\n"},
        {"TRANSPARENT", "QLineEdit {\n    background: rgba(0, 0, 0, 70);\n"
                        "    border: 1px solid rgba(255, 255, 255, 45);\n"},
        {"TRANSPARENT", "QCheckBox::indicator:indeterminate {\n    background: qlineargradient("
                        "x1:0, y1:0, x2:0, y2:1, stop:0 rgba(0, 0, 0, 70), stop:0.35 rgba(0, 0, "
                        "0, 70),\n                                stop:0.36 #15a6e5, stop:0.64 "
                        "#15a6e5, stop:0.65 rgba(0, 0, 0, 70),\n"},
        {"RADIANT", "    image: url(:/styles/images/check-dark.png);\n"},
        {"RADIANT", "QPushButton:default {\n    background: qlineargradient(x1:0, y1:0, x2:0, "
                    "y2:1, stop:0 #ffd29a, stop:0.49 #ffae4c, stop:0.5 #ffa73c, stop:1 "
                    "#ff9a1f);\n    color: #1f1406;\n"},
        {"WIN10STYLE", "QPushButton, QToolButton {\n    background: #e1e1e1;\n    color: "
                       "#000000;\n    border: 1px solid #939393;\n    border-radius: 0px;\n"},
        {"WIN10STYLE", "QCheckBox::indicator, QGroupBox::indicator, QMenu::indicator {\n"
                       "    border-radius: 0px;\n}\n"},
        {"MATERIALOXFORDBLUE", "QCheckBox::indicator, QGroupBox::indicator, QMenu::indicator "
                               "{\n    border-radius: 2px;\n}\n"},
        {"MATERIALOXFORDBLUE", "QProgressBar::chunk {\n    background: #4d9bf0;\n"
                               "    border-radius: 1px;\n}\n"},
        {"WIN7STYLE", "/* Win7Style: light window chrome with glossy grey buttons that glow "
                      "blue on hover.\n"},
        {"NATIVEGUI",
         "/* Native GUI: no rules, so every control keeps the platform's own look. */\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.resource) + ": " + c.text);
        // value_or makes a missing sheet fail the case instead of throwing.
        EXPECT_TRUE(StyleSheetFor(c.resource).value_or(QString()).contains(c.text));
    }

    // Every themed sheet styles the same selectors in the same order.
    const QRegularExpression selectorLine(R"(^[^ /*\n][^\n]*$)",
                                          QRegularExpression::MultilineOption);
    // A selector line is any line that does not start with a blank, '/', '*' or a newline, so
    // indented rule bodies and comment lines are skipped: "QMenu::separator {" counts, "
    // background: #121315;" does not.
    auto selectors = [&](const QString& sheet) {
        QStringList lines;
        for (const QRegularExpressionMatch& m : selectorLine.globalMatch(sheet))
            lines << m.captured(0);
        return lines;
    };
    // Jet's selector lines are the reference every other themed sheet must match.
    const QStringList jet = selectors(StyleSheetFor("JET").value_or(QString()));
    // A floor on Jet's selector count catches an empty or truncated sheet.
    EXPECT_GT(jet.size(), 80);
    EXPECT_TRUE(jet.contains("QMenu::separator {"));
    for (const QString& resource : kResources) {
        // NATIVEGUI has no rules, so it has no selectors to compare.
        if (resource == "NATIVEGUI")
            continue;
        SCOPED_TRACE(resource.toStdString());
        const QString sheet = StyleSheetFor(resource).value_or(QString());
        // Each themed sheet has exactly 506 newlines, so a theme may change values but not add or
        // drop lines.
        EXPECT_EQ(sheet.count(QLatin1Char('\n')), 506);
        EXPECT_EQ(selectors(sheet), jet);
    }
}

// Readable checks of the palettes behind the digests above.
TEST_F(StylesTest, PalettesCarryTheirThemesColours) {
    // Each case gives a colour group, a role and the exact ARGB colour that applying the resource
    // must put there.
    const struct {
        const char* resource;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        QRgb color;
    } cases[] = {
        {"JET", QPalette::Active, QPalette::Window, 0xFF121315},
        {"JET", QPalette::Active, QPalette::ToolTipText, 0xFFD8DBE0},
        {"JET", QPalette::Disabled, QPalette::Text, 0xFF616366},
        {"RADIANT", QPalette::Active, QPalette::HighlightedText, 0xFF1F1406},
        {"RADIANT", QPalette::Active, QPalette::BrightText, 0xFF1F1406},
        {"TRANSPARENT", QPalette::Active, QPalette::Base, 0xFF0B1620},
        {"VAPOR", QPalette::Active, QPalette::LinkVisited, 0xFF44E4EE},
        {"WIN10STYLE", QPalette::Active, QPalette::ButtonText, 0xFF000000},
        {"WIN10STYLE", QPalette::Disabled, QPalette::WindowText, 0xFF909090},
        {"COPPER", QPalette::Active, QPalette::Button, 0xFFE2C2A4},
        {"COPPER", QPalette::Active, QPalette::PlaceholderText, 0xFF7F6C5E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.resource) + " role " + std::to_string(int(c.role)));
        // The style is applied again for each case, even when the resource repeats, so each check
        // reads the palette its own call set.
        ASSERT_TRUE(ApplyApplicationStyle(c.resource));
        // rgba() includes alpha, so a colour with the right RGB but a different alpha still fails.
        EXPECT_EQ(QApplication::palette().color(c.group, c.role).rgba(), c.color);
    }
}

// Qt draws nothing, and says nothing, for an image that is missing.
TEST_F(StylesTest, EveryImageASheetUsesIsCompiledIn) {
    // Captures everything between "url(" and the first ')', for example
    // ":/styles/images/check-dark.png" from RADIANT's sheet.
    const QRegularExpression url(R"(url\(([^)]*)\))");
    int images = 0;
    for (const QString& resource : kResources) {
        SCOPED_TRACE(resource.toStdString());
        const QString sheet = StyleSheetFor(resource).value_or(QString());
        for (const QRegularExpressionMatch& m : url.globalMatch(sheet)) {
            const QString path = m.captured(1).trimmed();
            // Only Qt resource paths under ":/styles/" pass, so no sheet reads an image from the
            // file system.
            EXPECT_TRUE(path.startsWith(":/styles/")) << path.toStdString();
            // QImage loads the path here, and a null image means the file is absent or cannot be
            // read.
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
            ++images;
        }
    }
    // At least one url() must be found across all sheets, so a pattern that matched nothing cannot
    // pass unnoticed.
    EXPECT_GT(images, 0);
}

// A window with one of every control the sheets style, plus accent shapes
// coloured the two ways a window can colour them.
struct WidgetTree {
    // Widgets created with new become children of window or dialog through their layouts, so these
    // two members own them all.
    QMainWindow window;
    QDialog dialog;
    QMenu* menu = nullptr;
    QComboBox* combo = nullptr;
    // The first two shapes take the accent from their palette with autoFillBackground; the third
    // takes it from its own style sheet.
    QWidget* paletteShape = nullptr;
    QFrame* paletteFrame = nullptr;
    QFrame* sheetShape = nullptr;

    // accent is the colour all three shapes are given; the test then samples each shape's centre
    // pixel.
    explicit WidgetTree(QColor accent) {
        // The menu holds a checked item, a separator and a disabled item, so each menu state is
        // present when it is painted.
        menu = window.menuBar()->addMenu("&File");
        menu->addAction("Open");
        QAction* checkable = menu->addAction("Checked");
        checkable->setCheckable(true);
        checkable->setChecked(true);
        menu->addSeparator();
        menu->addAction("Disabled")->setEnabled(false);
        window.menuBar()->addMenu("&Help")->addAction("About");
        window.statusBar()->showMessage("Ready");

        // central has no parent until setCentralWidget at the end, so until then it and its
        // children are owned by nothing.
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        auto* tabs = new QTabWidget;
        auto* page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        tabs->addTab(page, "Login");
        tabs->addTab(new QWidget, "Registry");
        tabs->setTabEnabled(1, false);
        layout->addWidget(tabs);

        // Buttons in each state: normal, disabled, checked and flat, plus a tool button.
        auto* normal = new QPushButton("Normal");
        auto* disabled = new QPushButton("Disabled");
        disabled->setEnabled(false);
        auto* checked = new QPushButton("Checked");
        checked->setCheckable(true);
        checked->setChecked(true);
        auto* flat = new QPushButton("Flat");
        flat->setFlat(true);
        auto* tool = new QToolButton;
        tool->setText("Tool");
        for (QWidget* w : std::initializer_list<QWidget*>{normal, disabled, checked, flat, tool})
            pageLayout->addWidget(w);

        auto* edit = new QLineEdit("text");
        auto* placeholder = new QLineEdit;
        placeholder->setPlaceholderText("Username");
        auto* readOnly = new QLineEdit("read only");
        readOnly->setReadOnly(true);
        auto* disabledEdit = new QLineEdit("disabled");
        disabledEdit->setEnabled(false);
        for (QWidget* w :
             std::initializer_list<QWidget*>{edit, placeholder, readOnly, disabledEdit})
            pageLayout->addWidget(w);
        auto* text = new QTextEdit;
        // The editors get enough text to overflow: 40 lines in each, plus one 300-character line
        // in the unwrapped plain editor.
        text->setPlainText(QString("line\n").repeated(40));
        pageLayout->addWidget(text);
        auto* plain = new QPlainTextEdit(QString("plain\n").repeated(40));
        plain->setLineWrapMode(QPlainTextEdit::NoWrap);
        plain->appendPlainText(QString(300, QLatin1Char('x')));
        pageLayout->addWidget(plain);

        // Thirty items, with row 2 current and alternating colours on, give selected and alternate
        // rows to paint.
        auto* list = new QListWidget;
        for (int i = 0; i < 30; ++i)
            list->addItem(QString("User %1").arg(i));
        list->setCurrentRow(2);
        list->setAlternatingRowColors(true);
        pageLayout->addWidget(list);

        combo = new QComboBox;
        combo->addItems({"SOCOM2", "SOCOM3/CA", "General Chat", "SOCOM PSP"});
        // Editable and disabled variants give the combo box its other states; combo itself is kept
        // so the test can open its popup.
        auto* editableCombo = new QComboBox;
        editableCombo->setEditable(true);
        editableCombo->addItem("12");
        auto* disabledCombo = new QComboBox;
        disabledCombo->addItem("off");
        disabledCombo->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{combo, editableCombo, disabledCombo})
            layout->addWidget(w);

        auto* group = new QGroupBox("Group");
        auto* groupLayout = new QVBoxLayout(group);
        auto* check = new QCheckBox("Checked");
        check->setChecked(true);
        // A tristate box set to PartiallyChecked draws the indeterminate indicator, which
        // TRANSPARENT's sheet fills with a gradient.
        auto* partial = new QCheckBox("Partial");
        partial->setTristate(true);
        partial->setCheckState(Qt::PartiallyChecked);
        auto* checkOff = new QCheckBox("Disabled");
        checkOff->setEnabled(false);
        auto* radio = new QRadioButton("Radio");
        radio->setChecked(true);
        auto* radio2 = new QRadioButton("Other");
        for (QWidget* w : std::initializer_list<QWidget*>{check, partial, checkOff, radio, radio2,
                                                          new QLabel("Label")})
            groupLayout->addWidget(w);
        layout->addWidget(group);
        // A checkable group box draws the group box indicator as well.
        auto* checkableGroup = new QGroupBox("Checkable");
        checkableGroup->setCheckable(true);
        layout->addWidget(checkableGroup);

        auto* progress = new QProgressBar;
        // At 40 out of the default 0 to 100 range, both a filled chunk and an empty groove are
        // visible.
        progress->setValue(40);
        layout->addWidget(progress);
        auto* scroll = new QScrollBar(Qt::Horizontal);
        layout->addWidget(scroll);

        // The table has 20 rows, 3 headed columns, alternating colours and row 1 selected; the
        // tree below adds an expanded child.
        auto* table = new QTableWidget(20, 3);
        table->setHorizontalHeaderLabels({"Name", "Map", "Players"});
        table->setAlternatingRowColors(true);
        table->selectRow(1);
        layout->addWidget(table);
        auto* tree = new QTreeWidget;
        tree->setHeaderLabels({"Room", "Count"});
        auto* item = new QTreeWidgetItem(tree, QStringList{"General Chat", "3"});
        new QTreeWidgetItem(item, QStringList{"child", "1"});
        tree->expandAll();
        layout->addWidget(tree);

        // Only Window is set, and autoFillBackground makes the widget paint that colour as its
        // background.
        QPalette shapePalette;
        shapePalette.setColor(QPalette::Window, accent);
        paletteShape = new QWidget;
        // The object names come from kAccentShapes, which no sheet may name, so only the palette
        // or the shape's own sheet decides its colour.
        paletteShape->setObjectName(kAccentShapes[0]);
        paletteShape->setAutoFillBackground(true);
        paletteShape->setPalette(shapePalette);
        paletteShape->setFixedSize(24, 24);
        paletteFrame = new QFrame;
        paletteFrame->setObjectName(kAccentShapes[2]);
        paletteFrame->setAutoFillBackground(true);
        paletteFrame->setPalette(shapePalette);
        paletteFrame->setFixedSize(24, 24);
        sheetShape = new QFrame;
        sheetShape->setObjectName(kAccentShapes[3]);
        // name() gives "#rrggbb" without alpha; the check on the centre pixel also compares
        // name(), so only RGB is compared.
        sheetShape->setStyleSheet(QString("background-color: %1;").arg(accent.name()));
        sheetShape->setFixedSize(24, 24);
        for (QWidget* w : std::initializer_list<QWidget*>{paletteShape, paletteFrame, sheetShape})
            layout->addWidget(w);
        window.setCentralWidget(central);

        // Yes is made the default button, so the dialog paints a button in the default state that
        // the sheets style.
        auto* dialogLayout = new QVBoxLayout(&dialog);
        dialogLayout->addWidget(new QLabel("Question?"));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No);
        buttons->button(QDialogButtonBox::Yes)->setDefault(true);
        dialogLayout->addWidget(buttons);
    }
};

// Parameterised over every resource name; TearDown resets the sheet and the palette as
// StylesTest's does.
class EachStyleSheet : public ::testing::TestWithParam<QString> {
protected:
    void TearDown() override {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }
};

// Qt reports a sheet it cannot parse, and anything else it dislikes while
// polishing and painting, as a warning, which fails the test.
TEST_P(EachStyleSheet, PaintsEveryControlWithoutWarningsAndLeavesAccentShapesAlone) {
    // Transparent's accent is 0xFF15A6E5, which has full alpha, so the painted shapes can match it
    // exactly.
    const QColor accent = QColor::fromRgba(AccentColor("Transparent"));
    WidgetTree tree(accent);
    // The style is applied after the tree is built, so the new sheet must restyle widgets that
    // already exist.
    ASSERT_TRUE(ApplyApplicationStyle(GetParam()));

    tree.window.resize(480, 1200);
    tree.window.show();
    // Waiting for exposure lets the window paint before grab(); a null pixmap would mean nothing
    // was rendered.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree.window));
    EXPECT_FALSE(tree.window.grab().isNull());
    tree.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree.dialog));
    EXPECT_FALSE(tree.dialog.grab().isNull());

    // The menu, the combo popup and the tooltip are each opened and closed so their rules are
    // polished, and any warning they raise fails the test.
    tree.menu->popup(tree.window.mapToGlobal(QPoint(10, 10)));
    EXPECT_FALSE(tree.menu->grab().isNull());
    tree.menu->hide();
    tree.combo->showPopup();
    tree.combo->hidePopup();
    QToolTip::showText(tree.window.mapToGlobal(QPoint(20, 20)), "Tip", &tree.window);
    QToolTip::hideText();

    for (QWidget* shape :
         std::initializer_list<QWidget*>{tree.paletteShape, tree.paletteFrame, tree.sheetShape}) {
        SCOPED_TRACE(shape->objectName().toStdString());
        const QImage image = shape->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The centre pixel of each 24 by 24 shape must still be the accent; a sheet rule that
        // matched the shape would change it.
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).name(), accent.name());
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, EachStyleSheet, ::testing::ValuesIn(kResources),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             // Test names end in the resource name itself, such as "/JET", so a
                             // failure shows which sheet caused it.
                             return info.param.toStdString();
                         });

} // namespace

// A 12-character stored name paired with the index of the offered name it begins comes back whole:
// "MaterialOxfo" with 8 gives "MaterialOxfordBlue", but with 7 or 99 it stays as stored, as do a
// name already whole and an empty one.
TEST(SavedStyleName, LongNamesCutByTheRecordComeBackWhole) {
    const struct {
        const char* stored;
        int index;
        const char* name;
    } cases[] = {
        {"MaterialOxfo", 8, "MaterialOxfordBlue"}, {"WedgewoodLig", 16, "WedgewoodLight"},
        {"EmeraldCryst", 5, "EmeraldCrysta"},      {"Transparent", 13, "Transparent"},
        {"MaterialOxfo", 7, "MaterialOxfo"},       {"Jet", 8, "Jet"},
        {"MaterialOxfo", 99, "MaterialOxfo"},      {"", 8, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedStyleName(QString::fromLatin1(c.stored), c.index),
                  QString::fromLatin1(c.name))
            << c.stored << " " << c.index;
}
