/*
 * Gives lobby tests a fake window side and fake network ends. RecordingOps turns each command call
 * into a string in calls and answers queries from fields the test sets. Lobby writes an Endpoints
 * file that points DNS at host:5353. It then builds a TLobbySession on a RecordingOps with a
 * test-owned clock, fixed login data and a Peer bound on host:30022 as the lobby server. Tests
 * hand server datagrams to the session with inbound and read the client's datagrams with sent,
 * while DnsResponder answers on its own thread.
 */
#pragma once
// Helpers of the lobby tests: a recording fake of the window operations (it
// implements every concern), a call of every operation, a peer socket that
// plays a server on a loopback address, a DNS responder on an unprivileged
// loopback port, and a settable clock.

#include "common/UdpSocket.h"
#include "lobby/DnsLookup.h"
#include "lobby/Endpoints.h"
#include "lobby/LobbyOperations.h"
#include "lobby/LobbySession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <ostream>

// Readable failure messages for Qt strings and bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Google Test finds PrintTo by argument-dependent lookup, hence the Qt namespace; bytes print as
// hex, e.g. "\x06ab" as "hex:066162".
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << "hex:" << b.toHex().toStdString();
}
QT_END_NAMESPACE

namespace tarn::testing {

// A one-character string of the code, e.g. ctl(1) is U+0001; only the low 16 bits of code are
// kept.
inline QString ctl(int code) {
    return QString(QChar(static_cast<char16_t>(code)));
}

// Records every call as "Name" or "Name:arg|arg".
class RecordingOps : public ILobbyOperations {
public:
    QStringList calls;
    // Set true by ShowLostConnection and ShowGateAfterLogout and false by the two hide calls;
    // IsStatusVisible reports it.
    bool statusVisible = false;
    // Filled by the test and consulted by IsBlocked; never recorded.
    QSet<QString> blocked;
    // Changed by AssignToList and RemoveListItem as well as recorded, so HasListItem sees the
    // effect.
    QSet<QString> listItems;
    QString lastChatLine;
    QStringList adapters;
    QString gameName;

    // Matches the bare name or the "name:" prefix only, e.g. named("HideStatus") finds
    // "HideStatus" but not "HideStatusAndGate".
    QStringList named(const QString& name) const {
        QStringList out;
        for (const QString& c : calls)
            if (c == name || c.startsWith(name + QLatin1Char(':')))
                out << c;
        return out;
    }
    void rec(const QString& name, const QStringList& args = {}) {
        // e.g. rec("AddNotify", {"1", "Bob"}) stores "AddNotify:1|Bob"; with no arguments only the
        // name is stored.
        calls << (args.isEmpty() ? name : name + QLatin1Char(':') + args.join(QLatin1Char('|')));
    }

    void AppException(const QString& c, const QString& m) override { rec("AppException", {c, m}); }
    void AddToChatScreen(const QString& l) override { rec("AddToChatScreen", {l}); }
    // Queries like this return the test's field without adding to calls.
    QString LastChatLine() override { return lastChatLine; }
    void AddToStringList(int room, const QString& l) override {
        rec("AddToStringList", {QString::number(room), l});
    }
    void AddMention(const QString& l, int room) override {
        rec("AddMention", {l, QString::number(room)});
    }
    bool IsBlocked(const QString& n) override { return blocked.contains(n); }
    bool HasListItem(const QString& n) override { return listItems.contains(n); }
    void AssignToList(const QString& n) override {
        listItems.insert(n);
        rec("AssignToList", {n});
    }
    void RemoveListItem(const QString& n) override {
        listItems.remove(n);
        rec("RemoveListItem", {n});
    }
    void ChatCount() override { rec("ChatCount"); }
    void UIGameUpdate(const QString& n, const QString& r) override { rec("UIGameUpdate", {n, r}); }
    void RemoteNotification(const QString& t, const QString& x) override {
        rec("RemoteNotification", {t, x});
    }
    void AddNotify(int k, const QString& n) override { rec("AddNotify", {QString::number(k), n}); }
    void AddClanInv(const QString& c, const QString& u) override { rec("AddClanInv", {c, u}); }
    void AddFriendInv(const QString& u) override { rec("AddFriendInv", {u}); }
    void AddPM(const QString& s, const QString& t) override { rec("AddPM", {s, t}); }
    void AddToRoomList(const QByteArray& raw) override {
        // Raw bytes are recorded as lower-case hex, e.g. "\x01" gives "AddToRoomList:01".
        rec("AddToRoomList", {QString::fromLatin1(raw.toHex())});
    }
    void ShowAutoUpdate(const QString& t) override { rec("ShowAutoUpdate", {t}); }
    void NewObjectServerData(const QByteArray& raw) override {
        rec("NewObjectServerData", {QString::fromLatin1(raw.toHex())});
    }
    // The flag is recorded as "1" or "0".
    void SetCaptureEnabled(bool e) override { rec("SetCaptureEnabled", {e ? "1" : "0"}); }
    void CloseCap() override { rec("CloseCap"); }
    void ChangeAdapter() override { rec("ChangeAdapter"); }
    void RemovePs2Mac(const QString& m) override { rec("RemovePs2Mac", {m}); }
    QStringList AdapterListEntries() override { return adapters; }
    void UiChangeAdapterToSelect(int i) override {
        rec("UiChangeAdapterToSelect", {QString::number(i)});
    }
    QString GameStatsGameName() override { return gameName; }
    void DeactivateUdpGame() override { rec("DeactivateUdpGame"); }
    // Counted apart, so that the call lists stay those of the messages.
    int relayAssignments = 0;
    void AssignMissingRelays() override { ++relayAssignments; }
    void StoreServerTag(const QString& t) override { rec("StoreServerTag", {t}); }
    void StoreFallbackWebIP(const QString& a) override { rec("StoreFallbackWebIP", {a}); }
    bool IsStatusVisible() override { return statusVisible; }
    void HideStatusAndGate() override {
        statusVisible = false;
        rec("HideStatusAndGate");
    }
    void HideStatus() override {
        statusVisible = false;
        rec("HideStatus");
    }
    void ShowLostConnection() override {
        statusVisible = true;
        rec("ShowLostConnection");
    }
    void SetLoginResponse(const QString& t) override { rec("SetLoginResponse", {t}); }
    void UncheckAutoLogin() override { rec("UncheckAutoLogin"); }
    void ShowGateAfterLogout() override {
        statusVisible = true;
        rec("ShowGateAfterLogout");
    }
    void ResetLoginRetry() override { rec("ResetLoginRetry"); }
    void MarkUsersOffline() override { rec("MarkUsersOffline"); }
    void ResetChatArea() override { rec("ResetChatArea"); }
    void CloseSessionWindows() override { rec("CloseSessionWindows"); }
    void ClearRoomHistories() override { rec("ClearRoomHistories"); }
    void RebuildRoomViews() override { rec("RebuildRoomViews"); }
    void ResetStatusAfterLogout() override { rec("ResetStatusAfterLogout"); }
};

// Calls every lobby operation once, in declaration order, with sample
// arguments.
inline void CallEveryLobbyOperation(ILobbyOperations& o) {
    // n stands for the user name in every call that takes one.
    const QString n = QStringLiteral("Bob");
    o.AddToChatScreen(QStringLiteral("line"));
    o.LastChatLine();
    o.AddToStringList(3, QStringLiteral("line"));
    o.AddMention(QStringLiteral("line"), 3);
    o.ResetChatArea();
    o.ClearRoomHistories();
    o.RebuildRoomViews();
    o.IsBlocked(n);
    o.HasListItem(n);
    o.AssignToList(n);
    o.RemoveListItem(n);
    o.ChatCount();
    o.UIGameUpdate(n, QStringLiteral("room"));
    o.RemoteNotification(QStringLiteral("TARN"), QStringLiteral("text"));
    o.AddNotify(1, n);
    o.AddClanInv(QStringLiteral("clan"), n);
    o.AddFriendInv(n);
    o.MarkUsersOffline();
    o.AddPM(n, QStringLiteral("hi"));
    o.AddToRoomList(QByteArray("\x01", 1));
    o.NewObjectServerData(QByteArray("\x02", 1));
    o.SetCaptureEnabled(true);
    o.CloseCap();
    o.ChangeAdapter();
    o.RemovePs2Mac(QStringLiteral("00041F12AB34"));
    o.AdapterListEntries();
    o.UiChangeAdapterToSelect(0);
    o.GameStatsGameName();
    o.DeactivateUdpGame();
    o.AssignMissingRelays();
    o.AppException(QStringLiteral("EError"), QStringLiteral("message"));
    o.IsStatusVisible();
    o.HideStatusAndGate();
    o.HideStatus();
    o.ShowLostConnection();
    o.SetLoginResponse(QStringLiteral("text"));
    o.UncheckAutoLogin();
    o.ShowGateAfterLogout();
    o.ResetLoginRetry();
    o.CloseSessionWindows();
    o.ResetStatusAfterLogout();
    o.StoreServerTag(QStringLiteral("tag"));
    o.StoreFallbackWebIP(QStringLiteral("127.0.0.1"));
    o.ShowAutoUpdate(QStringLiteral("label"));
}

// One received datagram with the sender's address and port.
struct Datagram {
    QByteArray bytes;
    QString peer;
    quint16 port = 0;
};

// A socket on one loopback address that records what it receives.
class Peer {
public:
    Peer(const QString& address, quint16 port) {
        socket.setReceiver([this](const QByteArray& d, const QString& p, quint16 pp) {
            received.push_back({d, p, pp});
        });
        QString error;
        // A failed bind is logged, not fatal; tests read bound.
        bound = socket.bindAddress(address, port, &error);
        if (!bound)
            qInfo("peer %s:%u not bound: %s", qPrintable(address), port, qPrintable(error));
    }
    // Waits (event loop, bounded) until `n` datagrams have arrived.
    bool waitFor(std::size_t n, int timeoutMs = 5000) {
        // qWaitFor runs the event loop, letting the socket deliver datagrams; it returns false on
        // timeout with fewer than n received.
        return QTest::qWaitFor([&] { return received.size() >= n; }, timeoutMs);
    }
    bool send(const QString& to, quint16 port, const QByteArray& bytes) {
        return socket.sendTo(to, port, bytes);
    }
    // Payloads only, in arrival order.
    QByteArrayList texts() const {
        QByteArrayList out;
        for (const Datagram& d : received)
            out << d.bytes;
        return out;
    }

    UdpSocket socket;
    bool bound = false;
    std::vector<Datagram> received;
};

// Answers A queries for any name on its own thread: with `answer` as the A
// record, or with no answer record when `answer` is empty. Counts queries.
class DnsResponder {
public:
    DnsResponder(const QString& address, quint16 port, const QString& answer) : answer_(answer) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
        // The thread starts only when the bind succeeds; ok tells the test.
        ok = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        if (ok)
            thread_ = std::thread([this] { run(); });
    }
    ~DnsResponder() {
        // The run loop polls with a 20 ms timeout, so it sees stop_ within about that time and
        // join returns.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    int queries() const { return queries_.load(); }
    bool ok = false;

private:
    void run() {
        // Queries longer than 512 bytes are cut to the buffer size.
        char buf[512];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // 12 bytes is the DNS header size; shorter datagrams are dropped, uncounted and
            // unanswered.
            if (n < 12)
                continue;
            ++queries_;
            // The reply starts as a copy of the query, so its ID and question section go back
            // unchanged.
            QByteArray reply(buf, static_cast<qsizetype>(n));
            reply[2] = static_cast<char>(0x81); // response, recursion desired
            reply[3] = static_cast<char>(0x80); // recursion available
            if (!answer_.isEmpty()) {
                // Sets the low byte of the header's answer count.
                reply[7] = 1; // one answer
                const QByteArray rr = QByteArray::fromHex("c00c000100010000003c0004");
                // Fixed record bytes, followed by the four address bytes of answer_ in network
                // order.
                reply += rr;
                in_addr a{};
                inet_pton(AF_INET, answer_.toLatin1().constData(), &a);
                reply.append(reinterpret_cast<const char*>(&a), 4);
            }
            ::sendto(fd_, reply.constData(), static_cast<size_t>(reply.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    QString answer_;
    int fd_ = -1;
    // stop_ is written by the test's thread and read by run; queries_ is counted by run and read
    // by queries.
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

// Writes Endpoints.txt into the test's data folder and loads it, so that no
// test ever asks a DNS server outside loopback.
inline void UseTestEndpoints(const QString& dnsServer,
                             const QString& lobbyHost = "lobby.tarn.test") {
    const QString dir = qEnvironmentVariable("TARN_TEST_ROOT") + QStringLiteral("/data/TARN");
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/Endpoints.txt"));
    // If the file cannot be opened it stays as it was, and LoadEndpoints still runs.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(("DnsServer=" + dnsServer + "\nLobbyHost=" + lobbyHost + "\n").toUtf8());
        f.close();
    }
    LoadEndpoints(dir);
}

// A logged-in session whose lobby server is a peer socket on `host`:30022,
// with a settable clock and the DNS server on `host`:5353.
struct Lobby {
    // ops is declared before session, so it is already constructed when it is passed to session.
    explicit Lobby(const QString& lobbyHost, bool login = true) : host(lobbyHost), session(ops) {
        UseTestEndpoints(host + QStringLiteral(":5353"));
        // The lambda reads clock on each call, so a test moves time by assigning to clock.
        session.Clock = [this] { return clock; };
        session.CurrentUser = QStringLiteral("Alice");
        session.LoginInfo.Ssid = QStringLiteral("tok");
        session.LoginInfo.Key = QStringLiteral("lobby-key");
        session.LbRijndael1.GenerateKey(session.LoginInfo.Key);
        // peerCipher is keyed from the same key string as session.LbRijndael1, which is what
        // encrypted relies on.
        peerCipher.GenerateKey(session.LoginInfo.Key);
        session.LobbyIPOverride = host;
        // A failed bind shows in server->bound rather than failing here.
        server = std::make_unique<Peer>(host, 30022);
        if (login)
            session.LoggedIn();
    }
    // The encrypted datagram of `text`, as the server would send it.
    QByteArray encrypted(const QString& text) {
        // A 0x06 lead byte, then the cipher text as Latin-1 bytes.
        return QByteArray(1, '\x06') + peerCipher.EncryptString(text).toLatin1();
    }
    // Hands a datagram from the lobby server to the receive handler.
    void inbound(const QByteArray& bytes, quint16 port = 30022) {
        // Calls the session's receive handler directly, without a socket, as if the datagram came
        // from host at the given port.
        session.NgtServerUDPRead(bytes, host, port);
    }
    // Plain text goes in as UTF-8 with no cipher.
    void inboundText(const QString& text) { inbound(text.toUtf8()); }
    void inboundEncrypted(const QString& text) { inbound(encrypted(text)); }
    // Drains the datagrams the client sent to the server so far: waits for
    // `n` of them and returns them all.
    QByteArrayList sent(std::size_t n) {
        // The wait result is ignored, so after a timeout fewer than n come back, and more than n
        // when more arrived, e.g. sent(2) after three datagrams returns all three; clearing makes
        // the next call count from zero.
        server->waitFor(n);
        QByteArrayList out = server->texts();
        server->received.clear();
        return out;
    }

    QString host;
    RecordingOps ops;
    TLobbySession session;
    LobbyCipher peerCipher;
    // A fixed starting time, so time-dependent results repeat from run to run.
    QDateTime clock = QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0));
    std::unique_ptr<Peer> server;
};

} // namespace tarn::testing
