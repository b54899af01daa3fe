/*
 * Runs tarn-server as a child process on one loopback address and drives it the way the client and
 * an operator would. Start takes a machine-wide file lock for the address, launches the binary,
 * optionally inside a network namespace, and reads its merged output until "ready on" appears;
 * Stop sends SIGTERM and reports the exit code. Admin talks to the Unix socket in the state
 * directory, UdpPeer sends and receives raw datagrams, and the web helpers turn httplib results
 * into WebReply. Register and LogIn post the client's multipart form and split the
 * semicolon-separated reply into fields, token and key.
 */
#include "ServerHarness.h"

#include "lobby/LobbyCipher.h"

#include <httplib.h>

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>

namespace tarn::test {

ServerProcess::ServerProcess(std::string a, std::string dir, std::vector<std::string> extra)
    : address(std::move(a)), stateDir(std::move(dir)), extra_(std::move(extra)) {
    // Merging stderr into stdout lets Start find the ready line whichever stream carries it, and
    // lets Output show both.
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    // The child goes when the test process goes, even when a failed check or
    // a sanitizer ends the test process before its clean-up runs.
    proc_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The service closes connections whose requests it refuses (a body over
    // the limit) while the client may still be sending.
    ::signal(SIGPIPE, SIG_IGN);
}

// Stops a server still running, then closes the lock file, which releases the flock for the next
// run on this address.
ServerProcess::~ServerProcess() {
    if (proc_.state() != QProcess::NotRunning)
        Stop();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool ServerProcess::Start() {
    output_.clear();
    // The lock is taken once and held across later Stop and Start calls until destruction; if open
    // fails, lockFd_ stays -1 and the next Start tries again.
    if (lockFd_ < 0) {
        const std::string path = "/tmp/tarn-server-test-" + address + ".lock";
        lockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // Tries a non-blocking lock every 100 ms, 6000 times, for up to 600 seconds; if it never
        // gets the lock, the server is started anyway.
        for (int i = 0; lockFd_ >= 0 && i < 6000; ++i) {
            if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0)
                break;
            ::usleep(100000);
        }
    }
    QStringList args{"--address", QString::fromStdString(address), "--web-port",
                     QString::number(webPort), "--http-port", QString::number(httpPort),
                     "--dns-port", QString::number(dnsPort), "--state",
                     QString::fromStdString(stateDir), "--pbkdf2-iterations", "2000",
                     // Leave 127.0.0.1:40000 to whoever else needs it.
                     "--object-address", QString::fromStdString(address)};
    for (const std::string& e : extra_)
        args << QString::fromStdString(e);
    // With netns set, the binary is started through "ip netns exec" with the same arguments.
    if (netns.empty())
        proc_.start(QStringLiteral(TARN_SERVER_BIN), args);
    else
        proc_.start(QStringLiteral("ip"), QStringList{"netns", "exec", QString::fromStdString(netns),
                                                      QStringLiteral(TARN_SERVER_BIN)} +
                                              args);
    if (!proc_.waitForStarted(10000))
        return false;
    // Each pass waits up to 30 s for more output; at most 200 reads are made before the final
    // check.
    for (int i = 0; i < 200; ++i) {
        if (output_.find("ready on") != std::string::npos)
            return true;
        if (!proc_.waitForReadyRead(30000))
            break;
        output_ += proc_.readAll().toStdString();
    }
    return output_.find("ready on") != std::string::npos;
}

// When the process has already ended, this returns its last exit code without signalling.
int ServerProcess::Stop() {
    if (proc_.state() == QProcess::NotRunning)
        return proc_.exitCode();
    proc_.terminate();
    // After 20 s without exit the process is killed and -1 returned; a crash also gives -1.
    if (!proc_.waitForFinished(20000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
        return -1;
    }
    output_ += proc_.readAll().toStdString();
    return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -1;
}

std::string ServerProcess::Output() {
    output_ += proc_.readAll().toStdString();
    return output_;
}

// Sends the line with a newline and reads until a line starting with OK or ERR arrives, a read
// fails, 5 s pass with no data, or 100 reads are done. Lines after the OK/ERR line in the same
// read are kept, and a trailing partial line is dropped.
std::vector<std::string> ServerProcess::Admin(const std::string& line) {
    std::vector<std::string> lines;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = stateDir + "/admin.sock";
    // strncpy stops one byte short of sun_path, so the zero-initialised last byte ends the path
    // even when it is cut.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return {"ERR connect"};
    }
    const std::string msg = line + "\n";
    ::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
    std::string buf;
    for (int i = 0; i < 100; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        char tmp[4096];
        const ssize_t n = ::read(fd, tmp, sizeof tmp);
        if (n <= 0)
            break;
        buf.append(tmp, static_cast<std::size_t>(n));
        bool done = false;
        std::size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            lines.push_back(buf.substr(0, nl));
            buf.erase(0, nl + 1);
            if (lines.back().rfind("OK", 0) == 0 || lines.back().rfind("ERR", 0) == 0)
                done = true;
        }
        if (done)
            break;
    }
    ::close(fd);
    return lines;
}

// Binds port 0 so the kernel picks an ephemeral port, which getsockname then reads back into
// port_.
UdpPeer::UdpPeer(const std::string& bindAddress) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, bindAddress.c_str(), &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() {
    ::close(fd_);
}

void UdpPeer::Send(const std::string& address, int port, const std::string& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// Datagrams longer than 9000 bytes are cut to the buffer; the sender's address and port are
// returned in host byte order.
std::optional<Datagram> UdpPeer::Recv(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return std::nullopt;
    char buf[9000];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return std::nullopt;
    return Datagram{std::string(buf, static_cast<std::size_t>(n)), ntohl(from.sin_addr.s_addr),
                    ntohs(from.sin_port)};
}

namespace {

// A failed request with no response yields a WebReply with status 0 and empty strings.
WebReply FromResult(const httplib::Result& r) {
    WebReply w;
    if (!r)
        return w;
    w.status = r->status;
    w.body = r->body;
    const std::string c = r->get_header_value("Set-Cookie");
    // Keeps only the name=value part before the first ';', e.g. "TARNSESSION=x; Path=/" becomes
    // "TARNSESSION=x".
    w.cookie = c.substr(0, c.find(';'));
    w.setCookie = c;
    w.contentType = r->get_header_value("Content-Type");
    return w;
}

// Each helper opens a fresh client; the server's certificate is not verified, connecting waits up
// to 10 s and reading up to 30 s.
std::unique_ptr<httplib::SSLClient> Tls(const ServerProcess& s) {
    auto c = std::make_unique<httplib::SSLClient>(s.address, s.webPort);
    c->enable_server_certificate_verification(false);
    c->set_connection_timeout(10);
    c->set_read_timeout(30);
    return c;
}

} // namespace

// Each field is sent as a form part with no file name and no content type; the Cookie header is
// set only when one is given.
WebReply PostMultipart(const ServerProcess& s, const std::string& path, const Fields& fields,
                       const std::string& cookie) {
    auto c = Tls(s);
    httplib::MultipartFormDataItems items;
    for (const auto& [n, v] : fields)
        items.push_back({n, v, "", ""});
    httplib::Headers h;
    if (!cookie.empty())
        h.emplace("Cookie", cookie);
    return FromResult(c->Post(path.c_str(), h, items));
}

WebReply PostUrlEncoded(const ServerProcess& s, const std::string& path, const Fields& fields) {
    auto c = Tls(s);
    httplib::Params p;
    for (const auto& [n, v] : fields)
        p.emplace(n, v);
    return FromResult(c->Post(path.c_str(), p));
}

WebReply GetHttps(const ServerProcess& s, const std::string& path) {
    auto c = Tls(s);
    return FromResult(c->Get(path.c_str()));
}

WebReply GetHttp(const ServerProcess& s, const std::string& path) {
    httplib::Client c(s.address, s.httpPort);
    c.set_connection_timeout(10);
    return FromResult(c.Get(path.c_str()));
}

std::string Sha(const std::string& pw) {
    return tarn::PasswordHash(QString::fromStdString(pw)).toStdString();
}

namespace {

// Splits the body at every ';', keeping empty pieces, then takes the text after the first ':' of
// fields 1 and 2 as token and key. Example: "A:1;B:2;C:3" gives three fields, token "2" and key
// "3"; a missing field or one without ':' gives an empty string.
LoginResult Parse(WebReply w) {
    LoginResult r;
    r.reply = std::move(w);
    std::size_t start = 0;
    const std::string& b = r.reply.body;
    for (;;) {
        const auto p = b.find(';', start);
        r.fields.push_back(b.substr(start, p - start));
        if (p == std::string::npos)
            break;
        start = p + 1;
    }
    auto value = [&](std::size_t i) {
        if (i >= r.fields.size())
            return std::string();
        const auto c = r.fields[i].find(':');
        return c == std::string::npos ? std::string() : r.fields[i].substr(c + 1);
    };
    r.token = value(1);
    r.key = value(2);
    return r;
}

} // namespace

// Registration sends the hash and the e-mail twice, as confirmation pairs, with registry set to
// "true".
LoginResult Register(const ServerProcess& s, const std::string& user, const std::string& pw,
                     const std::string& email) {
    return Parse(PostMultipart(s, "/accounts/?scriptname=auth.php",
                               {{"account", user},
                                {"version", "0.95f"},
                                {"platformVer", " "},
                                {"uport", ""},
                                {"ConfigParms", ""},
                                {"AuthCode", "abc%2B"},
                                {"Password", Sha(pw)},
                                {"Password2", Sha(pw)},
                                {"email", email},
                                {"email2", email},
                                {"registry", "true"}}));
}

// A login sends the hash once with registry set to "false", plus the client version being tested.
LoginResult LogIn(const ServerProcess& s, const std::string& user, const std::string& pw,
                  const std::string& version) {
    return Parse(PostMultipart(s, "/accounts/?scriptname=auth.php",
                               {{"account", user},
                                {"version", version},
                                {"platformVer", " "},
                                {"uport", ""},
                                {"ConfigParms", "001122334455\r\n"},
                                {"AuthCode", "abc%2B"},
                                {"Password", Sha(pw)},
                                {"registry", "false"}}));
}

// Converts between QString and UTF-8 bytes; FromUtf8 passes the length, so embedded zero bytes are
// kept.
std::string Utf8(const QString& s) {
    return s.toUtf8().toStdString();
}
QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace tarn::test
