#pragma once
// The end-to-end fixture: the shipped programs as a user runs them. It starts
// tarn-server, starts the real tarn executable (offscreen platform) with a
// home, data folder, settings file and Endpoints.txt of its own, puts
// simulated consoles (consolesim) on veths, and looks into the client through
// its test probe (TARN_TEST_PROBE). Every wait polls an observable fact with
// a deadline; every process, namespace and veth made here is removed again,
// also when a test fails.

#include "ServerHarness.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarn::e2e {

// Runs a command to its end (at most timeoutMs); true when it exited with 0.
bool Run(const QStringList& command, QString* output = nullptr, int timeoutMs = 10000);

// Polls `done` while the event loop runs, until it holds or ms pass.
bool WaitFor(const std::function<bool()>& done, int ms = 10000);

// Why network namespaces cannot be made here (not root, no ip command, no
// libpcap), or empty when they can.
QString NamespacesUnavailable();

// Holds a machine-wide lock named `key` (a file in /tmp) while it lives, so
// that end-to-end tests of other checkouts that use the same fixed addresses
// wait instead of colliding. Waits at most ten minutes.
class AddressLock {
public:
    explicit AddressLock(const QString& key);
    ~AddressLock();
    AddressLock(const AddressLock&) = delete;
    AddressLock& operator=(const AddressLock&) = delete;

private:
    int fd_ = -1;
};

// A network namespace of the test; removed (with its veth ends) when the
// object goes.
class Namespace {
public:
    explicit Namespace(const QString& name);
    ~Namespace();
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;

    bool ok() const { return ok_; }
    const QString& name() const { return name_; }
    // Runs a command inside the namespace to its end.
    bool Exec(const QStringList& command, QString* output = nullptr) const;

private:
    QString name_;
    bool ok_ = false;
};

// A veth pair: end `a` in namespace `nsA`, end `b` in namespace `nsB` (an
// empty name is the test's own namespace). Both ends are up, without IPv6.
// Deleting one end deletes both.
class Veth {
public:
    Veth(const QString& a, const QString& nsA, const QString& b, const QString& nsB,
         const QString& macB = {});
    ~Veth();
    Veth(const Veth&) = delete;
    Veth& operator=(const Veth&) = delete;
    bool ok() const { return ok_; }
    // Gives an end an IPv4 address with prefix (e.g. "10.200.0.2/24").
    bool Address(bool endA, const QString& cidr) const;

private:
    QString a_, nsA_, b_, nsB_;
    bool ok_ = false;
};

// The client's settings file, its lists and its endpoints as a test wants
// them before the program starts.
struct ClientSetup {
    QString Netns;        // run inside this namespace; empty: the test's own
    QString EndpointsText; // Endpoints.txt, empty: none
    QString SavedUsername;
    QString PasswordHash; // set with SavedUsername: the client logs in at start
    QString AdapterName;
    QString PspAdapterName;
    quint16 NonGamePort = 0;
    quint16 GameTrafficPort = 0;
    QStringList Ps2MacList;
    QStringList PspMacList;
    // Run as this user and group id (no capture rights); -1: as the test.
    int RunAsId = -1;
    // Run this copy of tarn instead of the built one, e.g. one with file
    // capabilities; with RunAsId the bounding set is then kept, so that the
    // file's capabilities take effect for that user.
    QString Program;
    // The Qt platform plugin: offscreen unless a test wants a display (xcb,
    // for pictures taken under Xvfb).
    QString QtPlatform = QStringLiteral("offscreen");
    // Folders put in front of PATH, e.g. one with a stand-in for the
    // desktop's URL opener.
    QStringList PathFront;
};

class Client {
public:
    explicit Client(const QString& name);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Writes the setup and starts tarn; true once its probe answers.
    bool Start(const ClientSetup& setup);
    // Asks the program to close, then ends it by force if it lingers.
    void Stop();
    // Stops the program and starts it again on the same data folder, as a
    // user who closes and reopens it; the files are not written again.
    bool Restart();
    bool Running() const;
    // The program's process id (setpriv and ip netns exec run it in place).
    qint64 Pid() const { return proc_.processId(); }

    // One probe request; the reply's value, or nullopt with `error` set.
    std::optional<QJsonValue> Ask(const QJsonArray& request, QString* error = nullptr);
    QString Text(const QString& control);
    bool Visible(const QString& control);
    QString Focus();
    QJsonObject Session();
    QJsonObject Bridge();
    QJsonObject Psp();
    QStringList ErrorLog();
    // Waits until the control's text contains `part`.
    bool WaitText(const QString& control, const QString& part, int ms = 10000);

    QString DataDir() const { return root_.path() + QStringLiteral("/data/TARN"); }
    QString Root() const { return root_.path(); }
    QString Output();

private:
    bool launch();

    QString name_;
    QTemporaryDir root_;
    QStringList command_;
    QProcess proc_;
    QLocalSocket probe_;
    QString output_;
};

// consolesim in a namespace on interface `iface` with console MAC `mac`.
class Console {
public:
    Console(QString netns, QString iface, QString mac)
        : netns_(std::move(netns)), iface_(std::move(iface)), mac_(std::move(mac)) {}
    // Runs one command to its end; its output lines.
    QStringList Run(const QStringList& args, int timeoutMs = 20000) const;
    // Starts one command and returns once it listens ("ready").
    std::unique_ptr<QProcess> Start(const QStringList& args) const;
    const QString& mac() const { return mac_; }

private:
    QString netns_, iface_, mac_;
};

// The frame consolesim sent ("tx HEX"), and the frames it received.
QString SentFrame(const QStringList& lines);
QStringList ReceivedFrames(const QStringList& lines);

// An Ethernet/IPv4/UDP game frame from 10.253.9.9 to 10.253.171.52, port
// 3658 to 3658, between the MACs given as hex.
QByteArray GameFrame(const QString& dstMac, const QString& srcMac, const QString& payloadHex);

class Server;

// A far home as a relay sees one: an account logged in to the lobby, whose
// UDP socket then talks to one of the relays (game relays 30122 and 30123,
// PSP relay 30322).
class RelayPeer {
public:
    explicit RelayPeer(int relayPort = 30123) : relayPort_(relayPort) {}
    bool Join(Server& server, const std::string& user);
    void Send(const QByteArray& frame);
    // The next datagram from the relay (lobby datagrams are skipped).
    std::optional<QByteArray> FromRelay(int ms = 5000);
    // Whether the relay hands over this frame (hex) within ms; other frames
    // before it (a console's broadcasts, say) are passed over.
    bool Sees(const QString& frameHex, int ms = 5000);

private:
    int relayPort_;
    Server* server_ = nullptr;
    test::UdpPeer udp_;
};

// A tarn-server for end-to-end tests: its state in a folder of its own and
// the client's Endpoints.txt text for it.
class Server {
public:
    // address: a loopback address, or an address in `netns`.
    Server(const std::string& address, std::vector<std::string> extra = {},
           const std::string& netns = {});
    bool Start();
    test::ServerProcess& process() { return *proc_; }
    std::vector<std::string> Admin(const std::string& line) { return proc_->Admin(line); }
    // The Endpoints.txt the server wrote for its clients.
    QString EndpointsText() const;

private:
    AddressLock lock_;
    QTemporaryDir state_;
    std::unique_ptr<test::ServerProcess> proc_;
};

} // namespace tarn::e2e
