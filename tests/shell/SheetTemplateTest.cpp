#include "shell/SheetTemplate.h"

#include <gtest/gtest.h>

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

} // namespace
