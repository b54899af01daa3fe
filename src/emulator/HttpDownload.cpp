/*
 * Downloads one URL into a file through a QSaveFile, running a private event loop until the reply
 * finishes, and hashes a file's contents with MD5. DownloadToFile streams each readyRead chunk
 * into both the save file and a running digest, polls the cancel callback every 50 ms, then
 * classifies the outcome in a fixed order before committing or discarding the file. FileMd5 gives
 * digests in the same upper-case hex form, so the two can be compared directly.
 */
#include "emulator/HttpDownload.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace tarn {

TDownloadResult DownloadToFile(const QUrl& url, const QString& path,
                               const TDownloadOptions& options) {
    TDownloadResult result;
    // Cancellation is checked once before the target's temporary file is even opened.
    if (options.Cancelled && options.Cancelled()) {
        result.Cancelled = true;
        return result;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.Error = QStringLiteral("Unable to create %1: %2").arg(path, file.errorString());
        return result;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(options.StallTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    QCryptographicHash md5(QCryptographicHash::Md5);
    QString writeError;
    bool cancelled = false;

    QEventLoop loop;
    // Reads everything available; after a write error later chunks are read but dropped, and a
    // reply closed by abort is left alone.
    auto drain = [&] {
        if (!reply->isOpen())
            return; // aborted
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || !writeError.isEmpty())
            return;
        md5.addData(chunk);
        result.Bytes += chunk.size();
        if (file.write(chunk) != chunk.size()) {
            writeError = QStringLiteral("Unable to write %1: %2").arg(path, file.errorString());
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 received, qint64 total) {
                         if (options.Progress)
                             options.Progress(received, total);
                     });
    // finished quits the loop whether the reply ended normally, failed, or was aborted by drain or
    // by the cancel poll.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    if (options.Cancelled) {
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (!cancelled && options.Cancelled()) {
                cancelled = true;
                reply->abort();
            }
        });
        cancelPoll.start(50);
    }
    // A reply that is already finished would never emit finished into this loop, so the loop is
    // not entered.
    if (!reply->isFinished())
        loop.exec();
    cancelPoll.stop();
    // Picks up bytes that arrived after the last readyRead, before the reply is deleted.
    drain();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const QByteArray reason =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    delete reply;

    // The order decides which failure is reported: cancellation, then a local write error, then a
    // non-200 status ahead of the network error, so an HTTP error page is reported by its status,
    // then a missing HTTP answer, then a short body, e.g. 700 of 1000 bytes when Content-Length
    // said 1000.
    if (cancelled) {
        result.Cancelled = true;
    } else if (!writeError.isEmpty()) {
        result.Error = writeError;
    } else if (status.isValid() && status.toInt() != 200) {
        // A 404 page is not the file asked for.
        result.Error = QStringLiteral("The server answered %1 %2 for %3")
                           .arg(status.toInt())
                           .arg(QString::fromLatin1(reason), url.toString());
    } else if (error != QNetworkReply::NoError) {
        result.Error = QStringLiteral("Download of %1 failed: %2").arg(url.toString(), errorText);
    } else if (!status.isValid()) {
        result.Error = QStringLiteral("No HTTP answer for %1").arg(url.toString());
    } else if (length > 0 && result.Bytes != length) {
        result.Error = QStringLiteral("Download of %1 ended after %2 of %3 bytes")
                           .arg(url.toString())
                           .arg(result.Bytes)
                           .arg(length);
    }
    if (result.Cancelled || !result.Error.isEmpty()) {
        file.cancelWriting();
        return result;
    }
    // Digest of exactly the bytes written, in FileMd5's form, handed to Accept before anything
    // reaches the target path.
    result.Md5 = QString::fromLatin1(md5.result().toHex().toUpper());
    if (options.Accept && !options.Accept(result.Md5)) {
        result.Rejected = true;
        file.cancelWriting();
        return result;
    }
    // Only commit moves the temporary file onto the target; every earlier return leaves the target
    // untouched.
    if (!file.commit()) {
        result.Error = QStringLiteral("Unable to write %1: %2").arg(path, file.errorString());
        return result;
    }
    result.Ok = true;
    return result;
}

QString FileMd5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    // A read failure gives an empty string, the same as a file that cannot be opened.
    if (!md5.addData(&file))
        return {};
    return QString::fromLatin1(md5.result().toHex().toUpper());
}

} // namespace tarn
