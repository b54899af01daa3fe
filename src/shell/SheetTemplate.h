#pragma once
// Fills in a style sheet template: every "@name@" (a letter, then letters
// and digits) is replaced with the value of that name. An "@" that does not
// open such a placeholder (as in an image name "arrow@2x.png") is kept as it
// is. A placeholder without a value makes the whole result nullopt, so that
// a half-filled sheet is never applied.

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>

namespace tarn::styles {

std::optional<QString> FillSheetTemplate(QStringView sheetTemplate,
                                         const QHash<QString, QString>& values);

} // namespace tarn::styles
