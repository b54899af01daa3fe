#pragma once
// A plain-HTTP peer for the download tests, on a thread of its own so that
// it answers while the code under test blocks or runs its own event loop.
// Each path gets a scripted answer: a status, a body, and how the body is
// sent (in slow chunks, or cut off after some bytes).

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <map>

namespace tarn::test {

struct PeerAnswer {
    int status = 200;
    QByteArray body;
    int chunkSize = 0;    // > 0: the body in chunks of this size ...
    int chunkDelayMs = 0; // ... one every this many milliseconds
    qint64 cutAfter = -1; // >= 0: close the connection after this many body bytes
};

class HttpTestPeer {
public:
    HttpTestPeer();
    ~HttpTestPeer();
    HttpTestPeer(const HttpTestPeer&) = delete;
    HttpTestPeer& operator=(const HttpTestPeer&) = delete;

    // Listens on the address (port 0: any free port); false when it cannot.
    bool listen(const QHostAddress& address);
    QString baseUrl() const; // "http://address:port"

    // Paths without an answer get 404.
    void answer(const QString& path, const PeerAnswer& answer);
    QStringList requests() const; // paths, in arrival order

private:
    class Worker;
    QThread thread_;
    Worker* worker_ = nullptr;
    QString baseUrl_;
};

} // namespace tarn::test
