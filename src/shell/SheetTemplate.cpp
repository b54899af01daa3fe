/*
 * Scans the template once for '@', copying plain text in runs and putting each recognised
 * placeholder's value in its place; a recognised name with no value ends the scan at once with
 * nullopt.
 */
#include "shell/SheetTemplate.h"

namespace tarn::styles {

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiLetterOrDigit(QChar c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

} // namespace

std::optional<QString> FillSheetTemplate(QStringView sheetTemplate,
                                         const QHash<QString, QString>& values) {
    QString out;
    out.reserve(sheetTemplate.size() + sheetTemplate.size() / 8);
    qsizetype done = 0; // template text before this index is in `out`
    qsizetype at = sheetTemplate.indexOf(u'@');
    while (at >= 0) {
        qsizetype end = at + 1;
        // A name must start with a letter, so for "@2x" or "@@" end stays at at + 1 and no
        // placeholder is found.
        if (end < sheetTemplate.size() && isAsciiLetter(sheetTemplate[end])) {
            while (end < sheetTemplate.size() && isAsciiLetterOrDigit(sheetTemplate[end]))
                ++end;
        }
        // Example: in "a@bg1@c", at is 1 and end stops at 5 on the closing '@', so "bg1" is looked
        // up and done becomes 6.
        if (end > at + 1 && end < sheetTemplate.size() && sheetTemplate[end] == u'@') {
            const auto value = values.constFind(sheetTemplate.mid(at + 1, end - at - 1).toString());
            if (value == values.constEnd())
                return std::nullopt;
            out += sheetTemplate.mid(done, at - done);
            out += *value;
            done = end + 1;
            at = sheetTemplate.indexOf(u'@', done);
        } else {
            // The '@' stays in the text not yet copied, and the next '@' may still open a
            // placeholder, as in "x@@a@".
            at = sheetTemplate.indexOf(u'@', at + 1);
        }
    }
    out += sheetTemplate.mid(done);
    return out;
}

} // namespace tarn::styles
