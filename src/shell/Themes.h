#pragma once
// The table of the compiled-in themes and the values each gives the style
// sheet template (":/styles/Theme.qss.in"). One row per theme holds
// everything that differs between the themes: the name, the accent colour
// of the main window's shapes, the application palette, and the sheet's own
// shades, gradients, corner radius and image variants. Everything that is
// the same for every theme (selectors, paddings, sizes) lives only in the
// template, so a new rule is one change there.
//
// The template names its values as @placeholder@; SheetValues() lists them.
// Where the sheet paints with a palette colour it names the palette role
// (@window@, @base@, @text@, @highlight@, ...); a theme that paints such a
// surface differently (a gradient, a translucent colour) says so in its
// sheet* fields, which are empty otherwise.

#include <QHash>
#include <QRgb>
#include <QString>
#include <QStringView>
#include <array>
#include <span>

namespace tarn::styles {

// 0xFFD8BFD8, the accent of the themes the options dialog does not offer,
// of "Native GUI" and of unknown names.
inline constexpr QRgb kDefaultAccent = 0xFFD8BFD8;

// A background: one colour paints flat; two make a gradient from top to
// bottom; four make a glossy face whose lower half starts at the middle
// (stops at 0, 0.49, 0.5 and 1). Colours are sheet text ("#rrggbb",
// "rgba(...)"). An empty fill stands for the palette colour the sheet uses
// there otherwise.
class Fill {
public:
    constexpr Fill() = default;
    constexpr Fill(const char* flat) : stops_{flat}, count_(1) {}
    constexpr Fill(const char* top, const char* bottom) : stops_{top, bottom}, count_(2) {}
    constexpr Fill(const char* top, const char* upperMiddle, const char* lowerMiddle,
                   const char* bottom)
        : stops_{top, upperMiddle, lowerMiddle, bottom}, count_(4) {}

    constexpr bool empty() const { return count_ == 0; }
    // The sheet text of the fill; `otherwise` when the fill is empty.
    QString text(const QString& otherwise) const;

private:
    std::array<const char*, 4> stops_{};
    int count_ = 0;
};

// Which of the two drawings of the combo box arrow and the check mark a
// theme shows: the light one on dark controls, the dark one on light ones.
enum class ImageShade { Light, Dark };

// The application palette of a theme, for the widgets the sheet does not
// name (RGB). Window, input and button text, and tool tip text, are all
// `text`.
struct ThemePalette {
    QRgb window, base, alternateBase, text, button, highlight, highlightedText, toolTipBase,
        placeholderText, link, disabledText;
};

struct Theme {
    // As the options dialog offers it, and the title of the sheet's opening
    // comment; the style's resource name is this in capitals ("Jet": JET).
    const char* name;
    // The rest of the sheet's opening line.
    const char* summary;
    // The accent colour of the main window's shapes (ARGB, alpha first).
    QRgb accent;
    ThemePalette palette;

    // What the sheet paints instead of the palette colour of the same name
    // (empty: the palette colour). The default button's face is otherwise
    // the highlight colour.
    Fill sheetWindow{}, sheetButton{}, sheetDefaultButton{};
    const char* sheetBase = nullptr;
    const char* sheetAlternateBase = nullptr;

    // Colours only the sheet uses.
    const char *border, *buttonBorder, *hoverBorder, *highlightBorder, *selection,
        *inactiveSelection, *itemHover, *pane, *header, *headerHover, *popup, *bar, *track,
        *gridline, *scrollHandle, *scrollHandleHover, *disabledBackground, *disabledBorder;
    Fill buttonHover, buttonPressed, defaultButtonHover, defaultButtonPressed;

    // Corner radius of buttons, tabs and panes in pixels; inputs take one
    // pixel less, check box indicators at most 3.
    int radius;
    ImageShade arrows, check;
};

// Every theme, in the options dialog's order; the three it does not offer
// (Win7Style, Win8Style, Win10Style) last.
std::span<const Theme> Themes();

// The theme whose name equals `name` without regard to case; nullptr when
// none does.
const Theme* FindTheme(QStringView name);

// The value of every placeholder of the sheet template for `theme`.
QHash<QString, QString> SheetValues(const Theme& theme);

} // namespace tarn::styles
