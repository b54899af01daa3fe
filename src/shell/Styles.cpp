#include "shell/Styles.h"

#include "shell/SheetTemplate.h"
#include "shell/Themes.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QPalette>
#include <mutex>

// Q_INIT_RESOURCE declares a global function and must not be used inside a
// namespace; the resources sit in a static library, so nothing would pull
// them into the program without this reference.
static void initStylesResourceOnce() {
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(styles); });
}

namespace tarn::styles {

namespace {

// The native look: a sheet without rules and the platform's palette.
const QString kNativeResource = QStringLiteral("NATIVEGUI");
const QString kNativeSheet =
    QStringLiteral("/* Native GUI: no rules, so every control keeps the platform's own look. */\n");

const QString kTemplatePath = QStringLiteral(":/styles/Theme.qss.in");

// The style whose resource name equals `name` without regard to case: its
// theme, or nullptr for the native look; nullopt when there is none. Names
// are only compared against the table, never used to build a path.
std::optional<const Theme*> findStyle(const QString& name) {
    if (name.compare(kNativeResource, Qt::CaseInsensitive) == 0)
        return nullptr;
    if (const Theme* theme = FindTheme(name))
        return theme;
    return std::nullopt;
}

std::optional<QString> sheetOf(const Theme* theme) {
    if (theme == nullptr)
        return kNativeSheet;
    InitStyleResources();
    QFile file(kTemplatePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return FillSheetTemplate(QString::fromUtf8(file.readAll()), SheetValues(*theme));
}

QPalette paletteFrom(const ThemePalette& t) {
    auto c = [](QRgb rgb) { return QColor::fromRgb(rgb); };
    // The two-colour constructor derives the bevel shades (light, mid, dark,
    // shadow) from the button colour.
    QPalette p(c(t.button), c(t.window));
    p.setColor(QPalette::WindowText, c(t.text));
    p.setColor(QPalette::Base, c(t.base));
    p.setColor(QPalette::AlternateBase, c(t.alternateBase));
    p.setColor(QPalette::Text, c(t.text));
    p.setColor(QPalette::ButtonText, c(t.text));
    p.setColor(QPalette::BrightText, c(t.highlightedText));
    p.setColor(QPalette::Highlight, c(t.highlight));
    p.setColor(QPalette::HighlightedText, c(t.highlightedText));
    p.setColor(QPalette::ToolTipBase, c(t.toolTipBase));
    p.setColor(QPalette::ToolTipText, c(t.text));
    p.setColor(QPalette::PlaceholderText, c(t.placeholderText));
    p.setColor(QPalette::Link, c(t.link));
    p.setColor(QPalette::LinkVisited, c(t.link));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c(t.disabledText));
    return p;
}

} // namespace

void InitStyleResources() {
    initStylesResourceOnce();
}

QStringList OfferedStyleNames() {
    return {QStringLiteral("Calypso"),
            QStringLiteral("Copper"),
            QStringLiteral("CopperDark"),
            QStringLiteral("CoralCrystal"),
            QStringLiteral("Diamond"),
            QStringLiteral("EmeraldCrysta"),
            QStringLiteral("EmeraldDark"),
            QStringLiteral("Jet"),
            QStringLiteral("MaterialOxfordBlue"),
            QStringLiteral("PuertoRico"),
            QStringLiteral("Radiant"),
            QStringLiteral("Stellar"),
            QStringLiteral("Sterling"),
            QStringLiteral("Transparent"),
            QStringLiteral("Native GUI"),
            QStringLiteral("Vapor"),
            QStringLiteral("WedgewoodLight")};
}

QString SavedStyleName(const QString& stored, int index) {
    constexpr qsizetype kStoredLength = 12;
    const QStringList offered = OfferedStyleNames();
    if (index < 0 || index >= offered.size() || stored.size() != kStoredLength)
        return stored;
    const QString& name = offered.at(index);
    return name.size() > kStoredLength && name.left(kStoredLength) == stored ? name : stored;
}

QStringList StyleResourceNames() {
    QStringList names;
    for (const Theme& theme : Themes())
        names << QString::fromLatin1(theme.name).toUpper();
    names << kNativeResource;
    return names;
}

std::optional<QString> StyleSheetFor(const QString& name) {
    const std::optional<const Theme*> style = findStyle(name);
    if (!style)
        return std::nullopt;
    return sheetOf(*style);
}

QRgb AccentColor(const QString& name) {
    for (const Theme& theme : Themes()) {
        if (name == QLatin1String(theme.name))
            return theme.accent;
    }
    return kDefaultAccent;
}

QRgb DefaultAccentColor() {
    return kDefaultAccent;
}

bool ApplyApplicationStyle(const QString& name) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr)
        return false;
    const std::optional<const Theme*> style = findStyle(name);
    if (!style)
        return false;
    const std::optional<QString> sheet = sheetOf(*style);
    if (!sheet)
        return false;
    // Palette first: setting the sheet afterwards repolishes every widget
    // against the new palette in one pass.
    const Theme* theme = *style;
    QApplication::setPalette(theme != nullptr ? paletteFrom(theme->palette) : QPalette());
    app->setStyleSheet(*sheet);
    return true;
}

} // namespace tarn::styles
