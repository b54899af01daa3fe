/*
 * Serves scripted HTTP answers from a Worker that lives on the peer's own thread. The Worker owns
 * the QTcpServer and collects each connection's bytes until the blank line that ends the request
 * head. It then looks the path up in answers and replies with a status line, headers and the body,
 * sent whole, in timed chunks, or cut short. The answers map and the requests list are shared with
 * the test thread and guarded by the Worker's mutex. listen runs on the worker thread through
 * blocking queued calls, and the destructor quits the thread, whose finished signal deletes the
 * Worker.
 */
#include "HttpTestPeer.h"

#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tarn::test {

class HttpTestPeer::Worker : public QObject {
public:
    bool listen(const QHostAddress& address) {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, &Worker::onConnection);
        // Port 0 lets the system pick a free port, which port() then reads back.
        return server_->listen(address, 0);
    }
    quint16 port() const { return server_->serverPort(); }

    mutable QMutex mutex;
    std::map<QString, PeerAnswer> answers;
    QStringList requests;

private:
    void onConnection() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
            // deleteLater on disconnect frees the socket, and with it the chunk timer that is
            // parented to it.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void onData(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        // Until the blank line has arrived, the bytes stay buffered for the next readyRead.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // The path is the second word of the request line. The head is then removed, so a later
        // request on the same socket starts from its own first byte.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffer.remove(0, end + 4);
        const QString path = QString::fromLatin1(requestLine.value(1));
        PeerAnswer answer;
        {
            QMutexLocker lock(&mutex);
            requests << path;
            const auto it = answers.find(path);
            if (it != answers.end())
                answer = it->second;
            else
                answer = PeerAnswer{404, "<html><body>Not Found</body></html>"};
        }
        // Any status other than 200 gets the reason "Not Found".
        const QByteArray reason = answer.status == 200 ? "OK" : "Not Found";
        // Content-Length is the full body size even when the body is cut, so the client sees a
        // transfer that ends short.
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason +
                      "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n");
        QByteArray body = answer.body;
        bool cut = false;
        // Example: cutAfter 70000 with a 200000-byte body sends 70000 bytes and then aborts. A
        // cutAfter at or past the body size sends the whole body and ends normally.
        if (answer.cutAfter >= 0 && answer.cutAfter < body.size()) {
            body.truncate(answer.cutAfter);
            cut = true;
        }
        if (answer.chunkSize <= 0) {
            socket->write(body);
            finish(socket, cut);
            return;
        }
        // Slowly: one chunk per tick.
        auto* timer = new QTimer(socket);
        // The shared counter lets each tick continue where the previous one stopped. The last
        // chunk may be shorter than chunkSize.
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket,
                [this, socket, timer, body, sent, cut, size = answer.chunkSize] {
                    socket->write(body.mid(*sent, size));
                    *sent += size;
                    if (*sent >= body.size()) {
                        timer->stop();
                        finish(socket, cut);
                    }
                });
        timer->start(answer.chunkDelayMs);
    }

    // abort drops the connection at once, which the client sees as an error. disconnectFromHost
    // closes only after the written bytes are sent.
    void finish(QTcpSocket* socket, bool cut) {
        buffers_.erase(socket);
        socket->flush();
        if (cut)
            socket->abort();
        else
            socket->disconnectFromHost();
    }

    QTcpServer* server_ = nullptr;
    std::map<QTcpSocket*, QByteArray> buffers_;
};

HttpTestPeer::HttpTestPeer() {
    worker_ = new Worker;
    worker_->moveToThread(&thread_);
    // The Worker is deleted on its own thread, after that thread's event loop has stopped.
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

HttpTestPeer::~HttpTestPeer() {
    thread_.quit();
    thread_.wait();
}

bool HttpTestPeer::listen(const QHostAddress& address) {
    bool ok = false;
    QMetaObject::invokeMethod(
        worker_, [&] { ok = worker_->listen(address); }, Qt::BlockingQueuedConnection);
    if (ok) {
        quint16 port = 0;
        QMetaObject::invokeMethod(
            worker_, [&] { port = worker_->port(); }, Qt::BlockingQueuedConnection);
        baseUrl_ = QStringLiteral("http://%1:%2").arg(address.toString()).arg(port);
    }
    return ok;
}

QString HttpTestPeer::baseUrl() const {
    return baseUrl_;
}

// Replaces any earlier answer for the path. Requests that arrive later get the new answer.
void HttpTestPeer::answer(const QString& path, const PeerAnswer& answer) {
    QMutexLocker lock(&worker_->mutex);
    worker_->answers[path] = answer;
}

QStringList HttpTestPeer::requests() const {
    QMutexLocker lock(&worker_->mutex);
    return worker_->requests;
}

} // namespace tarn::test
