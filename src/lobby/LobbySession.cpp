/*
 * Runs one lobby session over the single UDP socket NgtServer. DataToSend frames and sends
 * outgoing messages, and NgtServerUDPRead filters, decrypts and routes incoming datagrams to the
 * object-server handler or to a Dispatcher. LoggedIn chooses the server addresses, binds the
 * socket and starts Timer1. Each Timer1Timer tick sends a keep-alive and escalates as
 * MissedKeepAlives grows, until logout closes the socket and stops the timer. IsLoggedIn gates
 * both receiving and the tick's sends, so LoggedIn must succeed before either does anything.
 */
#include "lobby/LobbySession.h"

#include "common/AnsiCodec.h"
#include "common/Base64.h"
#include "common/ErrorLog.h"
#include "common/NetText.h"
#include "lobby/Dispatcher.h"
#include "lobby/DnsLookup.h"
#include "lobby/Endpoints.h"
#include "lobby/LobbyOperations.h"
#include "lobby/LobbyProtocol.h"

namespace tarn {
namespace {

// Bound on how long DNSLookUP waits for the resolver's answer, in milliseconds.
constexpr int kDnsWaitMs = 5000;
const QString kSocketError = QStringLiteral("ESocketError");

} // namespace

// Timer1 only gets its interval here; LoggedIn starts it, so no keep-alive runs before a
// successful login.
TLobbySession::TLobbySession(ILobbyOperations& ops, QObject* parent) : QObject(parent), ops_(ops) {
    NgtServer.setObjectName(QStringLiteral("NgtServer"));
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(kKeepAliveIntervalMs);
    connect(&Timer1, &QTimer::timeout, this, &TLobbySession::Timer1Timer);
    NgtServer.setReceiver([this](const QByteArray& data, const QString& peer, quint16 port) {
        NgtServerUDPRead(data, peer, port);
    });
    WebBaseURL = Endpoints().webBaseUrl();
}

TLobbySession::~TLobbySession() {
    Timer1.stop();
    NgtServer.close();
}

// ---- Channel ----

void TLobbySession::DataToSend(const QString& SData) {
    if (SData.isEmpty())
        return;
    QByteArray bytes;
    // Only chat lines and private messages are encrypted; toLatin1 is enough because U+0006 and
    // Base64 text are ASCII.
    if (HasOp(SData, LobbyOp::Chat) || HasOp(SData, LobbyOp::PrivateMessage)) {
        const QByteArray cipher = LbRijndael1.EncryptBytes(AnsiFromString(SData));
        if (cipher.isEmpty())
            throw LobbyError(QStringLiteral("ECipherError"), QStringLiteral("Encryption failed"));
        bytes = QString(OpChar(LobbyOp::Encrypted) + Base64Encode(cipher)).toLatin1();
    } else {
        bytes = SData.toUtf8();
    }
    // Every framed message goes to the lobby server's current address on the lobby port; other
    // destinations need SendRaw.
    SendRaw(Addresses().LobbyServerIP, kLobbyPort, bytes);
}

void TLobbySession::SendRaw(const QString& address, quint16 port, const QByteArray& bytes) {
    QString error;
    if (!NgtServer.sendTo(address, port, bytes, &error))
        throw LobbyError(kSocketError, error);
}

void TLobbySession::NgtServerUDPRead(const QByteArray& data, const QString& peerIP,
                                     quint16 peerPort) {
    // One datagram at a time; whatever goes wrong ends this datagram only.
    try {
        // Before login, and after logout, every datagram is ignored.
        if (!IsLoggedIn)
            return;
        QString T = QString::fromUtf8(data);
        if (HasOp(T, LobbyOp::PingReply)) {
            // Replies are heard from any address, so only the first reply to
            // a ping is reported: a stranger cannot write into the chat.
            const QDateTime replyTime = now();
            // A reply from the S2 relay port settles S2PingTime; one from any other port settles
            // CaPingTime. Example: a ping at 12:00:00.000 and its reply at 12:00:00.085 report
            // "Your ping with game server #1 85".
            const bool s2 = peerPort == kS2RelayPort;
            QDateTime& sent = s2 ? S2PingTime : CaPingTime;
            if (!sent.isValid())
                return;
            ops_.AddToChatScreen((s2 ? QStringLiteral("Your ping with game server #1 ")
                                     : QStringLiteral("Your ping with game server #2 ")) +
                                 QString::number(sent.msecsTo(replyTime)));
            sent = QDateTime();
            return;
        }
        // Everything except ping replies must come from the lobby server's address, the object
        // server included.
        if (peerIP != Addresses().LobbyServerIP)
            return;
        bool encrypted = false;
        QByteArray messageBytes = data;
        // Text that fails Base64 or decryption is dropped, except on the object-server port. Text
        // that decrypts resets ReloginAttempts and is re-read as ANSI from the plaintext.
        if (HasOp(T, LobbyOp::Encrypted)) {
            std::optional<QByteArray> plain;
            if (const std::optional<QByteArray> cipher = Base64Decode(QStringView(T).mid(1)))
                plain = LbRijndael1.DecryptBytes(*cipher);
            if (plain) {
                messageBytes = *plain;
                T = StringFromAnsi(*plain);
                encrypted = true;
                ReloginAttempts = 0;
            } else if (peerPort != ObjectServerPort) {
                return;
            }
            // The object server's answers are raw bytes that may start with
            // the encrypted mark by chance; they are never dropped for that.
        }
        // LastReceived counts every accepted datagram, object-server answers included.
        LastReceived = now();
        if (peerPort == ObjectServerPort) {
            // The object server gets the datagram exactly as received, never the decrypted bytes.
            ops_.NewObjectServerData(data);
            return;
        }
        dispatch(T, messageBytes, encrypted);
    } catch (...) {
        // Dropped silently; the channel keeps receiving.
    }
}

bool TLobbySession::LoggedIn() {
    QString address;
    // With an override there is no DNS query; UsingIPOverride then allows Timer1Timer one DNS
    // fallback later.
    if (!LobbyIPOverride.isEmpty()) {
        address = LobbyIPOverride;
        UsingIPOverride = true;
    } else {
        UsingIPOverride = false;
        try {
            DNSLookUP(address);
        } catch (const LobbyError& e) {
            ErrorLog().append(e.className() + e.message());
            address.clear();
        }
    }
    // Each relay defaults to the lobby address, and a valid IPv4 from LoginInfo replaces it; PSP
    // follows the final S2 address.
    TServerAddresses& a = Addresses();
    a.LobbyServerIP = address;
    a.S2ServerIP = address;
    a.CaServerIP = address;
    if (IsValidIPv4(LoginInfo.S2Ip))
        a.S2ServerIP = LoginInfo.S2Ip;
    if (IsValidIPv4(LoginInfo.CaIp))
        a.CaServerIP = LoginInfo.CaIp;
    if (IsValidIPv4(LoginInfo.NgtIp))
        a.LobbyServerIP = LoginInfo.NgtIp;
    a.BackUpServerIP = IsValidIPv4(LoginInfo.BackUpIp) ? LoginInfo.BackUpIp : QString();
    a.PspServerIP = a.S2ServerIP;

    QString error;
    BindError.clear();
    // On a bind failure the timer is not started and IsLoggedIn is left unchanged.
    if (!NgtServer.bind(NonGamePort, &error)) {
        BindError = error;
        ops_.AppException(kSocketError, error);
        return false;
    }
    Timer1.start();
    IsLoggedIn = true;
    return true;
}

void TLobbySession::DNSLookUP(QString& address) {
    if (DnsOverride) {
        DnsOverride(address);
        return;
    }
    const TEndpoints& e = Endpoints();
    const DnsResult r = ResolveARecord(e.DnsServer, e.DnsPort, e.LobbyHost, kDnsWaitMs);
    if (r.status != DnsResult::Answered)
        throw LobbyError(QStringLiteral("EDNSResolverError"), r.error);
    // Without an A record `address` keeps its value, which is empty for LoggedIn's fresh string.
    if (r.address)
        address = *r.address;
}

void TLobbySession::dispatch(const QString& text, const QByteArray& raw, bool encrypted) {
    // A fresh Dispatcher handles each message, working on this session and ops_.
    Dispatcher(*this, ops_).Dispatch(text, raw, encrypted);
}

QString TLobbySession::HelloMessage() const {
    return tarn::HelloMessage(CurrentUser, LoginInfo.Ssid);
}

QString TLobbySession::RoomJoinMessage(bool withName) const {
    return tarn::RoomJoinMessage(MyChatRoom, withName ? CurrentUser : QString());
}

// ---- Keep-alive and logout ----

void TLobbySession::Timer1Timer() {
    // The capture pause ends after 30 seconds, checked on every tick even while logged out.
    if (CapturePaused && CapturePauseTime.secsTo(now()) >= 30) {
        CapturePaused = false;
        ops_.SetCaptureEnabled(true);
        ops_.ChangeAdapter();
    }
    if (!IsLoggedIn)
        return;

    // A failed send is logged once per tick and the tick's other sends are
    // skipped; the counting goes on, so that a server that cannot be reached
    // at all still ends the session on schedule.
    bool sendFailed = false;
    auto send = [&](const QString& text) {
        if (sendFailed)
            return;
        try {
            DataToSend(text);
        } catch (const LobbyError& e) {
            sendFailed = true;
            ops_.AppException(e.className(), e.message());
        }
    };

    const QString game = ops_.GameStatsGameName();
    if (!game.isEmpty())
        send(GameNameMessage(game));
    send(KeepAliveMessage(CurrentUser));
    // Nothing in this tick resets the count. Traced at 10 s ticks: at 4 a hello and a nameless
    // re-join go out, at 5 the one-time DNS fallback runs, from 6 the lost-connection notice may
    // show, and at exactly 7 (about 70 s) the session logs out.
    ++MissedKeepAlives;
    if (MissedKeepAlives > 3) {
        send(HelloMessage());
        send(RoomJoinMessage(false));
    }
    // Only an IP override gets this fallback, since without one LoggedIn already asked DNS.
    if (MissedKeepAlives > 4 && UsingIPOverride && !DnsFallbackDone) {
        // Tried once per run, whatever the outcome.
        DnsFallbackDone = true;
        QString address;
        try {
            DNSLookUP(address);
        } catch (const LobbyError& e) {
            ops_.AppException(e.className(), e.message());
        }
        Addresses().LobbyServerIP = address;
    }
    if (MissedKeepAlives > 5 && !ops_.IsStatusVisible())
        ops_.ShowLostConnection();
    if (MissedKeepAlives == 7) {
        logout();
        ops_.SetLoginResponse(QStringLiteral("Session expiry re-login require"));
    }
}

void TLobbySession::sendBestEffort(const QString& text) {
    try {
        DataToSend(text);
    } catch (const LobbyError&) {
    }
}

// Local teardown always runs, whether or not the logout message could be sent.
void TLobbySession::logout() {
    // 1. Tell the server; best effort, the local state is cleared anyway.
    try {
        DataToSend(LogoutMessage(CurrentUser));
    } catch (const LobbyError& e) {
        ops_.AppException(e.className(), e.message());
    }
    // 2.
    IsLoggedIn = false;
    ReloginPending = false;
    ops_.UncheckAutoLogin();
    CurrentUser.clear();
    // 3.
    ops_.DeactivateUdpGame();
    // Stopping the timer and closing the socket end both the keep-alives and the receiving.
    Timer1.stop();
    NgtServer.close();
    // 4. - 9.
    ops_.ShowGateAfterLogout();
    ops_.ResetLoginRetry();
    Users.MarkAllOffline();
    ops_.MarkUsersOffline();
    ops_.ResetChatArea();
    ops_.CloseSessionWindows();
    ops_.ClearRoomHistories();
    // 10. The room switch to General Chat; its room join cannot leave the
    // closed socket and is dropped.
    MyChatRoom = 3;
    ops_.RebuildRoomViews();
    sendBestEffort(RoomJoinMessage());
    // 11.
    ops_.ResetStatusAfterLogout();
}

} // namespace tarn
