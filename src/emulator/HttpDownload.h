#pragma once
// Downloading one file over plain HTTP into a file, as the map pack
// installer does it: on the calling thread (a background task's thread),
// with progress, cancellation and a check of the whole body before the file
// is committed. The body goes to a temporary file beside the target and is
// renamed over the target only when the transfer is complete, answered with
// status 200 and accepted; anything else leaves the target as it was, so a
// cut or refused download never leaves a file that a later run would trust.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace tarn {

struct TDownloadOptions {
    // Bytes read so far and the content length (-1 when unknown), on the
    // calling thread.
    std::function<void(qint64 received, qint64 total)> Progress;
    // Polled while the transfer runs; true aborts it.
    std::function<bool()> Cancelled;
    // Asked with the body's MD5 digest (32 upper-case hexadecimal digits)
    // before the file is committed; false discards the body.
    std::function<bool(const QString& md5)> Accept;
    // A transfer that receives nothing for this long is given up.
    int StallTimeoutMs = 30000;
};

struct TDownloadResult {
    bool Ok = false;        // the file holds the body
    bool Cancelled = false; // stopped through Cancelled
    bool Rejected = false;  // complete, but Accept refused it
    QString Error;          // why it failed (empty when Ok, Cancelled or Rejected)
    QString Md5;            // digest of the body received (complete transfers)
    qint64 Bytes = 0;
};

// Needs no event loop of the caller: it runs its own until the transfer ends.
TDownloadResult DownloadToFile(const QUrl& url, const QString& path,
                               const TDownloadOptions& options = {});

// MD5 of a file's content as 32 upper-case hexadecimal digits; empty when it
// cannot be read.
QString FileMd5(const QString& path);

} // namespace tarn
