#include "platform/OpenUrl.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tarn::platform {

bool OpenUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return false;
    if (QDesktopServices::openUrl(parsed))
        return true;
    // Platforms without a desktop integration (offscreen, minimal, linuxfb)
    // open nothing themselves; the desktop's opener still can. The address
    // starts with its scheme, so it is never taken for an option.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return !opener.isEmpty() &&
           QProcess::startDetached(opener, {QString::fromLatin1(parsed.toEncoded())});
}

} // namespace tarn::platform
