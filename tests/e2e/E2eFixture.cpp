#include "E2eFixture.h"

#include "shell/ClientSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tarn::e2e {

bool Run(const QStringList& command, QString* output, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    if (!p.waitForStarted(5000))
        return false;
    const bool finished = p.waitForFinished(timeoutMs);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    if (!finished) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(10000);
    }
    return true;
}

QString NamespacesUnavailable() {
    if (geteuid() != 0)
        return QStringLiteral("needs root to create network namespaces");
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        return QStringLiteral("the ip command (iproute2) is missing");
    const QString probe = QStringLiteral("tarnprobe%1").arg(getpid());
    if (!Run({"ip", "netns", "add", probe}))
        return QStringLiteral("ip netns add failed (no namespace support here)");
    Run({"ip", "netns", "del", probe});
    return {};
}

// ---- AddressLock ----

AddressLock::AddressLock(const QString& key) {
    const QByteArray path = "/tmp/tarn-e2e-" + key.toLatin1() + ".lock";
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return;
    for (int i = 0; i < 6000; ++i) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return;
        usleep(100000);
    }
}

AddressLock::~AddressLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

// ---- Namespace and Veth ----

Namespace::Namespace(const QString& name) : name_(name) {
    Run({"ip", "netns", "del", name_}); // a leftover of an interrupted run
    ok_ = Run({"ip", "netns", "add", name_});
    if (ok_)
        Exec({"ip", "link", "set", "lo", "up"});
}

Namespace::~Namespace() {
    if (ok_)
        Run({"ip", "netns", "del", name_});
}

bool Namespace::Exec(const QStringList& command, QString* output) const {
    return Run(QStringList{"ip", "netns", "exec", name_} + command, output);
}

namespace {

QStringList In(const QString& ns, const QStringList& command) {
    if (ns.isEmpty())
        return command;
    return QStringList{"ip", "netns", "exec", ns} + command;
}

} // namespace

Veth::Veth(const QString& a, const QString& nsA, const QString& b, const QString& nsB,
           const QString& macB)
    : a_(a), nsA_(nsA), b_(b), nsB_(nsB) {
    Run(In(nsA_, {"ip", "link", "del", a_})); // leftover
    QStringList add = {"ip", "link", "add", a_, "type", "veth", "peer", "name", b_};
    if (!nsB_.isEmpty())
        add << "netns" << nsB_;
    if (!Run(In(nsA_, add)))
        return;
    ok_ = true;
    if (!macB.isEmpty())
        ok_ = Run(In(nsB_, {"ip", "link", "set", b_, "address", macB}));
    // No IPv6 chatter on either end: the consoles see only what we send.
    Run(In(nsA_, {"sysctl", "-qw", "net.ipv6.conf." + a_ + ".disable_ipv6=1"}));
    Run(In(nsB_, {"sysctl", "-qw", "net.ipv6.conf." + b_ + ".disable_ipv6=1"}));
    ok_ = ok_ && Run(In(nsA_, {"ip", "link", "set", a_, "up"})) &&
          Run(In(nsB_, {"ip", "link", "set", b_, "up"}));
}

Veth::~Veth() {
    Run(In(nsA_, {"ip", "link", "del", a_}));
}

bool Veth::Address(bool endA, const QString& cidr) const {
    return Run(In(endA ? nsA_ : nsB_, {"ip", "addr", "add", cidr, "dev", endA ? a_ : b_}));
}

// ---- Client ----

Client::Client(const QString& name) : name_(name) {
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    // The child goes when the test process goes, even when a failed check or
    // a sanitizer ends the test process before its clean-up runs.
    proc_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

Client::~Client() {
    Stop();
}

bool Client::Start(const ClientSetup& setup) {
    const QString home = root_.path() + QStringLiteral("/home");
    const QString data = DataDir();
    QDir().mkpath(home);
    QDir().mkpath(data);
    QDir().mkpath(root_.path() + QStringLiteral("/config"));
    QDir().mkpath(root_.path() + QStringLiteral("/run"));

    // The settings file as the program writes it after a first start.
    ResetClientSettingsForTest();
    ApplyNewSettingsValues();
    ApplyChatTextDefaults();
    ClientSettings.setDataFolder(data);
    ClientSettings.setSavedUsername(setup.SavedUsername);
    ClientSettings.setPasswordHash(setup.PasswordHash);
    ClientSettings.setAdapterName(setup.AdapterName);
    ClientSettings.setPspAdapterName(setup.PspAdapterName);
    ClientSettings.setNonGamePort(setup.NonGamePort);
    ClientSettings.setGameTrafficPort(setup.GameTrafficPort);
    QFile settings(data + QLatin1Char('/') + QLatin1String(ClientSettingsFileName));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    const auto bytes = ClientSettings.bytes();
    settings.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size()));
    settings.close();
    ResetClientSettingsForTest();

    auto writeText = [&](const QString& file, const QString& text) {
        QFile f(data + QLatin1Char('/') + file);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toLatin1());
    };
    if (!setup.EndpointsText.isEmpty())
        writeText(QStringLiteral("Endpoints.txt"), setup.EndpointsText);
    if (!setup.Ps2MacList.isEmpty())
        writeText(QStringLiteral("Ps2MacList.txt"),
                  setup.Ps2MacList.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    if (!setup.PspMacList.isEmpty())
        writeText(QStringLiteral("PspMacList.txt"),
                  setup.PspMacList.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

    const QString probePath = root_.path() + QStringLiteral("/probe.sock");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), setup.QtPlatform);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), root_.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("TARN_TEST_PROBE"), probePath);
    // No desktop session: keep-awake and notifications find no bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    if (!setup.PathFront.isEmpty())
        env.insert(QStringLiteral("PATH"), setup.PathFront.join(QLatin1Char(':')) +
                                               QLatin1Char(':') +
                                               env.value(QStringLiteral("PATH")));
    proc_.setProcessEnvironment(env);

    QStringList command{setup.Program.isEmpty() ? QStringLiteral(TARN_CLIENT_BINARY)
                                                : setup.Program};
    if (setup.RunAsId >= 0) {
        // Without root; the folders become its. Without capture rights
        // unless the program file carries them.
        Run({"chown", "-R", QString::number(setup.RunAsId), root_.path()});
        Run({"chmod", "755", root_.path()});
        const QString id = QString::number(setup.RunAsId);
        QStringList drop{"setpriv", "--reuid", id, "--regid", id, "--clear-groups",
                         "--inh-caps=-all"};
        if (setup.Program.isEmpty())
            drop << "--bounding-set=-all";
        command = drop + command;
    }
    if (!setup.Netns.isEmpty())
        command = QStringList{"ip", "netns", "exec", setup.Netns} + command;
    command_ = command;
    return launch();
}

bool Client::Restart() {
    Stop();
    if (command_.isEmpty())
        return false;
    return launch();
}

bool Client::launch() {
    const QString probePath = root_.path() + QStringLiteral("/probe.sock");
    probe_.abort();
    proc_.start(command_.first(), command_.mid(1));
    if (!proc_.waitForStarted(10000))
        return false;
    return WaitFor(
        [&] {
            if (proc_.state() == QProcess::NotRunning)
                return true;
            if (probe_.state() != QLocalSocket::ConnectedState) {
                probe_.connectToServer(probePath);
                if (!probe_.waitForConnected(200))
                    return false;
            }
            QString error;
            return Ask(QJsonArray{QStringLiteral("focus")}, &error).has_value();
        },
        30000) &&
           proc_.state() == QProcess::Running;
}

void Client::Stop() {
    if (proc_.state() == QProcess::NotRunning)
        return;
    if (probe_.state() == QLocalSocket::ConnectedState)
        Ask(QJsonArray{QStringLiteral("quit")});
    if (!proc_.waitForFinished(5000)) {
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) {
            proc_.kill();
            proc_.waitForFinished(3000);
        }
    }
    output_ += QString::fromLocal8Bit(proc_.readAll());
}

bool Client::Running() const {
    return proc_.state() == QProcess::Running;
}

QString Client::Output() {
    output_ += QString::fromLocal8Bit(proc_.readAll());
    return output_;
}

std::optional<QJsonValue> Client::Ask(const QJsonArray& request, QString* error) {
    if (probe_.state() != QLocalSocket::ConnectedState) {
        if (error)
            *error = QStringLiteral("probe not connected");
        return std::nullopt;
    }
    probe_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    probe_.flush();
    QDeadlineTimer deadline(10000);
    while (!probe_.canReadLine()) {
        if (deadline.hasExpired() || !probe_.waitForReadyRead(100)) {
            if (deadline.hasExpired() || probe_.state() != QLocalSocket::ConnectedState) {
                if (error)
                    *error = QStringLiteral("no answer from the probe");
                return std::nullopt;
            }
        }
    }
    const QJsonObject reply = QJsonDocument::fromJson(probe_.readLine()).object();
    if (!reply.value(QStringLiteral("ok")).toBool()) {
        if (error)
            *error = reply.value(QStringLiteral("error")).toString();
        return std::nullopt;
    }
    return reply.value(QStringLiteral("value"));
}

QString Client::Text(const QString& control) {
    return Ask(QJsonArray{QStringLiteral("text"), control}).value_or(QJsonValue()).toString();
}

bool Client::Visible(const QString& control) {
    return Ask(QJsonArray{QStringLiteral("visible"), control}).value_or(QJsonValue()).toBool();
}

QString Client::Focus() {
    return Ask(QJsonArray{QStringLiteral("focus")}).value_or(QJsonValue()).toString();
}

QJsonObject Client::Session() {
    return Ask(QJsonArray{QStringLiteral("session")}).value_or(QJsonValue()).toObject();
}

QJsonObject Client::Bridge() {
    return Ask(QJsonArray{QStringLiteral("bridge")}).value_or(QJsonValue()).toObject();
}

QJsonObject Client::Psp() {
    return Ask(QJsonArray{QStringLiteral("psp")}).value_or(QJsonValue()).toObject();
}

QStringList Client::ErrorLog() {
    QStringList lines;
    for (const QJsonValue& v :
         Ask(QJsonArray{QStringLiteral("errorlog")}).value_or(QJsonValue()).toArray())
        lines.append(v.toString());
    return lines;
}

bool Client::WaitText(const QString& control, const QString& part, int ms) {
    return WaitFor([&] { return Text(control).contains(part); }, ms);
}

// ---- Console ----

QStringList Console::Run(const QStringList& args, int timeoutMs) const {
    QString out;
    e2e::Run(In(netns_, QStringList{QStringLiteral(CONSOLESIM_PATH), iface_, mac_} + args), &out,
             timeoutMs);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::unique_ptr<QProcess> Console::Start(const QStringList& args) const {
    auto p = std::make_unique<QProcess>();
    const QStringList command =
        In(netns_, QStringList{QStringLiteral(CONSOLESIM_PATH), iface_, mac_} + args);
    p->start(command.first(), command.mid(1));
    if (!p->waitForStarted(5000))
        return p;
    WaitFor([&] { return p->canReadLine() || p->state() == QProcess::NotRunning; }, 5000);
    if (p->canReadLine())
        p->readLine(); // "ready"
    return p;
}

QString SentFrame(const QStringList& lines) {
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("tx ")))
            return l.mid(3);
    return {};
}

QStringList ReceivedFrames(const QStringList& lines) {
    QStringList frames;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("rx ")))
            frames.append(l.mid(3).trimmed());
    return frames;
}

// ---- frames and far homes ----

QByteArray GameFrame(const QString& dstMac, const QString& srcMac, const QString& payloadHex) {
    const QByteArray payload = QByteArray::fromHex(payloadHex.toLatin1());
    QByteArray f = QByteArray::fromHex(dstMac.toLatin1()) + QByteArray::fromHex(srcMac.toLatin1());
    f += QByteArray::fromHex("0800450000000000000040110000");
    f[16] = static_cast<char>((28 + payload.size()) >> 8);
    f[17] = static_cast<char>(28 + payload.size());
    f += QByteArray::fromHex("0afd0909") + QByteArray::fromHex("0afdab34");
    f += QByteArray::fromHex("0e4a0e4a");
    f += static_cast<char>((8 + payload.size()) >> 8);
    f += static_cast<char>(8 + payload.size());
    f += QByteArray::fromHex("0000") + payload;
    return f;
}

bool RelayPeer::Join(Server& server, const std::string& user) {
    server_ = &server;
    const test::LoginResult login = test::Register(server.process(), user, "secret");
    if (login.token.empty())
        return false;
    udp_.Send(server.process().address, 30022, "\x05;" + user + ";" + login.token + ";");
    return udp_.Recv(5000).has_value();
}

void RelayPeer::Send(const QByteArray& frame) {
    udp_.Send(server_->process().address, relayPort_, frame.toStdString());
}

std::optional<QByteArray> RelayPeer::FromRelay(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        auto d = udp_.Recv(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        if (d && d->fromPort == relayPort_)
            return QByteArray::fromStdString(d->data);
    }
    return std::nullopt;
}

bool RelayPeer::Sees(const QString& frameHex, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        auto frame = FromRelay(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        if (frame && QString::fromLatin1(frame->toHex()) == frameHex)
            return true;
    }
    return false;
}

// ---- Server ----

Server::Server(const std::string& address, std::vector<std::string> extra,
               const std::string& netns)
    : lock_(QString::fromStdString(address)) {
    extra.push_back("--write-endpoints");
    extra.push_back(state_.path().toStdString() + "/Endpoints.txt");
    proc_ = std::make_unique<test::ServerProcess>(address, state_.path().toStdString(),
                                                  std::move(extra));
    proc_->netns = netns;
}

bool Server::Start() {
    return proc_->Start();
}

QString Server::EndpointsText() const {
    QFile f(state_.path() + QStringLiteral("/Endpoints.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll());
}

} // namespace tarn::e2e
