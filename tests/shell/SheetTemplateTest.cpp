/*
 * Tests FillSheetTemplate, which replaces each @name@ placeholder in a sheet template with its
 * value from a hash and returns no result when a placeholder has no value. It also checks that the
 * compiled-in template and each theme's SheetValues name the same placeholders, and that FindTheme
 * matches theme names regardless of case. The template test calls InitStyleResources before it
 * opens the resource file.
 */
#include "shell/SheetTemplate.h"
#include "shell/Styles.h"
#include "shell/Themes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <ostream>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace tarn::styles;

namespace {

TEST(SheetTemplate, FillsPlaceholdersAndKeepsEverythingElse) {
    // An empty value and a value spelled like a placeholder are here for the cases that fill
    // "@empty@" with nothing and "@at@" with literal text.
    const QHash<QString, QString> values{
        {"window", "#121315"}, {"a1", "x"}, {"empty", ""}, {"at", "@window@"}};
    const struct {
        const char* sheetTemplate;
        const char* filled; // nullptr: no result
    } cases[] = {
        {"", ""},
        {"QWidget { color: red; }", "QWidget { color: red; }"},
        {"background: @window@;", "background: #121315;"},
        {"@window@@window@", "#121315#121315"},
        {"@a1@/@empty@/", "x//"},
        // A value is not filled in again.
        {"@at@", "@window@"},
        // An "@" that opens no placeholder is text.
        {"image: url(:/styles/images/check-light@2x.png);",
         "image: url(:/styles/images/check-light@2x.png);"},
        {"@", "@"},
        {"@@", "@@"},
        {"a @ b @ c", "a @ b @ c"},
        {"@window", "@window"},
        {"@wind ow@", "@wind ow@"},
        {"@1x@window@", "@1x#121315"},
        {"@2x @window@", "@2x #121315"},
        // A placeholder without a value spoils the whole sheet.
        {"@windw@", nullptr},
        {"background: @window@; color: @text@;", nullptr},
        {"@Window@", nullptr},
        {"mail@host@window@", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheetTemplate);
        const std::optional<QString> filled =
            FillSheetTemplate(QString::fromLatin1(c.sheetTemplate), values);
        if (c.filled == nullptr) {
            // The message is streamed only when the expectation fails, which is when a value is
            // present, so the dereference prints the unexpected sheet.
            EXPECT_FALSE(filled.has_value()) << filled->toStdString();
        } else {
            ASSERT_TRUE(filled.has_value());
            EXPECT_EQ(*filled, QString::fromLatin1(c.filled));
        }
    }
}

TEST(SheetTemplate, KeepsNonAsciiText) {
    const std::optional<QString> filled =
        FillSheetTemplate(QString::fromUtf8("/* ünïcödé @n@ → */"), {{"n", "ok"}});
    ASSERT_TRUE(filled.has_value());
    EXPECT_EQ(*filled, QString::fromUtf8("/* ünïcödé ok → */"));
}

// Every theme gives a value, never an empty one, to every placeholder the
// compiled-in template names, and the template names every value a theme
// gives: a value nothing uses is a colour kept by mistake.
TEST(SheetTemplate, TemplateAndThemeTableNameTheSamePlaceholders) {
    InitStyleResources();
    QFile file(":/styles/Theme.qss.in");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString sheetTemplate = QString::fromUtf8(file.readAll());
    QSet<QString> named;
    // Only a letter followed by letters or digits counts as a name, matching the cases where
    // "@1x@" and "@wind ow@" stay text.
    const QRegularExpression placeholder("@([A-Za-z][A-Za-z0-9]*)@");
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(sheetTemplate))
        named.insert(m.captured(1));
    // A floor rather than an exact count: an added placeholder keeps this passing, while an empty
    // or unread template fails it.
    EXPECT_GT(named.size(), 30);

    ASSERT_EQ(Themes().size(), 19u);
    for (const Theme& theme : Themes()) {
        SCOPED_TRACE(theme.name);
        const QHash<QString, QString> values = SheetValues(theme);
        QSet<QString> given;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            given.insert(it.key());
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << it.key().toStdString();
            // A value holding '@' would leave an '@' in the filled sheet and fail the check below.
            EXPECT_FALSE(it.value().contains(QLatin1Char('@'))) << it.key().toStdString();
        }
        EXPECT_EQ(given, named);
        const std::optional<QString> sheet = FillSheetTemplate(sheetTemplate, values);
        ASSERT_TRUE(sheet.has_value());
        // Every placeholder is filled and no value has '@', so any '@' left means the template
        // uses '@' outside a placeholder.
        EXPECT_FALSE(sheet->contains(QLatin1Char('@')));
    }
}

TEST(SheetTemplate, ThemeNamesAreDistinctWithoutRegardToCase) {
    QSet<QString> seen;
    for (const Theme& theme : Themes()) {
        SCOPED_TRACE(theme.name);
        // Names are compared upper-cased, so two themes that differ only in case collide here.
        const QString upper = QString::fromLatin1(theme.name).toUpper();
        EXPECT_FALSE(seen.contains(upper));
        seen.insert(upper);
        // Lookup by the lower-cased name must return the table entry itself, a pointer into
        // Themes().
        EXPECT_EQ(FindTheme(QString::fromLatin1(theme.name).toLower()), &theme);
    }
    EXPECT_EQ(FindTheme(u""), nullptr);
    EXPECT_EQ(FindTheme(u"NativeGUI"), nullptr);
}

} // namespace
