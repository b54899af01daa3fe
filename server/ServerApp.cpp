/*
 * Starts the server process: it secures the state folder, opens the database, the certificate, the
 * UDP sockets, the admin Unix socket and the HTTPS and HTTP servers, then runs one poll loop until
 * SIGTERM or SIGINT. The HTTPS handler passes form scripts to the account service, and the HTTP
 * handler serves files from the state folder and generated packs. The poll loop owns the three
 * relays and hands each UDP socket's datagrams to the lobby server, a relay or the DNS answerer;
 * it also runs admin lines through the lobby server's Admin. The lobby server sends through
 * UdpServices and is the relays' home directory, so both must outlive the loop.
 */
#include "ServerApp.h"

#include "AccountService.h"
#include "Certificate.h"
#include "Database.h"
#include "Dns.h"
#include "Files.h"
#include "LobbyServer.h"
#include "Log.h"
#include "RateLimit.h"
#include "Relay.h"
#include "Sessions.h"
#include "WebServer.h"


#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tarn::server {

namespace {

// Upper bound on the bytes read from update.txt; a longer file is served cut to this size.
constexpr std::size_t kMaxBody = 64 * 1024;
// Admin connections beyond this count are accepted and closed at once.
constexpr std::size_t kMaxAdminConnections = 8;
// A partial admin line still buffered past this many bytes closes its connection.
constexpr std::size_t kMaxAdminLine = 4096;

// Read end watched by the poll loop, write end used by the signal handler; both stay -1 until
// InstallSignalHandlers makes the pipe.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes one byte to the non-blocking pipe; the result is
// ignored, since a full pipe already wakes the loop.
void OnSignal(int) {
    const char b = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &b, 1);
}

// Returns a bound, non-blocking IPv4 UDP socket, or -1 with errno's text in *error; ip and port
// come in host order and are converted here.
int OpenUdp(std::uint32_t ip, int port, int rcvbuf, std::string* error) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    // A positive rcvbuf sets both the receive and the send buffer; setsockopt failures are ignored
    // and the kernel default stays.
    if (rcvbuf > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &rcvbuf, sizeof rcvbuf);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(ip);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        *error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket that failed to open (-1) sends nothing, and a sendto error such as a full buffer loses
// the datagram without a report.
void SendTo(int fd, const Endpoint& to, std::string_view bytes) {
    if (fd < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(to.port);
    a.sin_addr.s_addr = htonl(to.ip);
    ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a),
             sizeof a);
}

// Reads at most cap bytes; a missing or unreadable file gives an empty string, and gcount trims
// the buffer to what was actually read.
std::string ReadFile(const std::string& path, std::size_t cap) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string s(cap, '\0');
    in.read(s.data(), static_cast<std::streamsize>(cap));
    s.resize(static_cast<std::size_t>(in.gcount()));
    return s;
}

// Writes path.tmp and renames it over path, so readers see either the old file or the whole new
// one; false when the temporary file cannot be written or the rename fails.
bool WriteFileAtomically(const std::string& path, const std::string& data) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out.flush())
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Returns name's value from a Cookie header, cut to 64 bytes, or empty. Example: for header "a=1;
// sid=xyz" and name "sid", "a=1" does not match, the scan resumes after the ';', the space is
// skipped, and "sid=xyz" yields "xyz".
std::string CookieValue(const std::string& header, const std::string& name) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == ';'))
            ++pos;
        const auto end = header.find(';', pos);
        const std::string part = header.substr(pos, end - pos);
        const auto eq = part.find('=');
        if (eq != std::string::npos && part.substr(0, eq) == name)
            return part.substr(eq + 1, 64);
        // No further ';' means the last pair has just been checked.
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return {};
}

// The UDP services, each on its own socket: the lobby, the room list, the
// object server (on the service address and, when it differs, on the
// client's fixed object-server address), the three relays and the DNS
// responder. Sends of the lobby server leave from the socket of its channel.
struct UdpServices : Outbox {
    // Relay ports, in the order of relays[] and of the poll loop's relay slots.
    static constexpr int kRelayPorts[3] = {30122, 30123, 30322};

    int lobby = -1, roomList = -1, object = -1, objectFixed = -1, dns = -1;
    int relays[3] = {-1, -1, -1};

    UdpServices() = default;
    UdpServices(const UdpServices&) = delete;
    UdpServices& operator=(const UdpServices&) = delete;
    ~UdpServices() override {
        for (int fd : {lobby, roomList, object, objectFixed, dns, relays[0], relays[1], relays[2]})
            if (fd >= 0)
                ::close(fd);
    }

    // Object replies leave from the service-address socket, also for requests that came in on
    // objectFixed.
    void Send(Channel from, const Endpoint& to, std::string_view bytes) override {
        SendTo(from == Channel::Lobby      ? lobby
               : from == Channel::RoomList ? roomList
                                           : object,
               to, bytes);
    }

    // False (and logged) when a service that must run cannot be bound; the
    // second object-server address and the DNS responder are optional.
    bool Open(const ServerConfig& config, std::uint32_t address, std::uint32_t objectAddress) {
        // Binds on the service address and logs the failing service, port and error.
        std::string error;
        auto open = [&](int port, int buf, const char* what) {
            const int fd = OpenUdp(address, port, buf, &error);
            if (fd < 0)
                Log(std::string("cannot bind ") + what + " " + config.address + ":" +
                    std::to_string(port) + ": " + error);
            return fd;
        };
        // The lobby gets a 1 MiB buffer and each relay 4 MiB; 0 leaves the kernel default.
        lobby = open(30022, 1 << 20, "lobby");
        roomList = open(3758, 0, "room list");
        object = open(40000, 0, "object server");
        for (int i = 0; i < 3; ++i)
            relays[i] = open(kRelayPorts[i], 4 << 20, "relay");
        // Every required service is tried before this check, so each failure is logged;
        // descriptors already opened are closed by the destructor.
        if (lobby < 0 || roomList < 0 || object < 0 || relays[0] < 0 || relays[1] < 0 ||
            relays[2] < 0)
            return false;
        // Port 40000 is bound a second time only when the fixed address differs, since the service
        // address already holds it.
        if (objectAddress != address) {
            objectFixed = OpenUdp(objectAddress, 40000, 0, &error);
            if (objectFixed < 0)
                Log("object-server requests to " + config.objectAddress +
                    ":40000 are not served: " + error);
        }
        // A failure here is logged but does not stop the start; dns stays -1 and poll skips it.
        dns = OpenUdp(address, config.dnsPort, 0, &error);
        if (dns < 0)
            Log("DNS responder off (" + config.address + ":" + std::to_string(config.dnsPort) +
                "): " + error);
        return true;
    }
};

// The admin channel's listening Unix socket (mode 0600), -1 when it cannot
// be opened.
int OpenAdminSocket(const std::string& path) {
    // sun_path must hold the path and its terminating NUL, hence the >= check before strcpy.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
        Log("state folder path too long for the admin socket");
        return -1;
    }
    // After copying, a socket file left by an earlier run is unlinked, or bind would fail with the
    // address in use.
    std::strcpy(a.sun_path, path.c_str());
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 4) != 0) {
        Log("cannot open the admin socket " + path + ": " + std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    ::chmod(path.c_str(), 0600);
    // The chmod just above narrows the socket to its owner, on top of the process umask of 077.
    return fd;
}

// One accepted admin client: buffer holds bytes not yet ended by a newline, and fd -1 marks it for
// removal after the current poll round.
struct AdminConnection {
    int fd = -1;
    std::string buffer;
};

WebResponse Plain(int status, std::string body) {
    return WebResponse{status, "text/plain; charset=utf-8", std::move(body), {}};
}

// The account service's scripts (HTTPS): POST only, but for the VIP list,
// which the client fetches with GET. Replies are plain text.
WebHandler AccountHandler(AccountService& accounts) {
    // Captures accounts by reference, so the service must outlive the web server that calls this
    // handler.
    return [&accounts](const WebRequest& req) {
        if (req.path != "/accounts/" && req.path != "/accounts" && req.path != "/forms/" &&
            req.path != "/forms")
            return Plain(404, "Not found.");
        FormRequest f;
        if (auto it = req.query.find("scriptname"); it != req.query.end())
            f.script = it->second;
        // viplist.php is the one script that accepts GET; every other script must be POST, and
        // anything else gets 405 with an Allow header.
        const bool get = f.script == "viplist.php" && (req.method == "GET" || req.method == "POST");
        if (req.method != "POST" && !get) {
            WebResponse r = Plain(405, "Method not allowed.");
            r.headers.emplace_back("Allow", "POST");
            return r;
        }
        if (!req.formOk)
            return Plain(400, "Bad request.");
        f.fields = req.form;
        // Query parameters other than scriptname join the form fields, so a script gets its
        // arguments from either place.
        for (const auto& [name, value] : req.query)
            if (name != "scriptname")
                f.fields.emplace(name, value);
        // The session cookie and the peer address let the service tie the request to a login and
        // to the caller's address.
        f.cookieToken = CookieValue(req.cookie, kSessionCookie);
        f.peer = req.peer;
        const FormReply reply = accounts.Handle(f);
        WebResponse r = Plain(reply.status, reply.body);
        // Replies carry account and session state, so caches are told not to keep them.
        r.headers.emplace_back("Cache-Control", "no-store");
        if (!reply.setCookie.empty())
            r.headers.emplace_back("Set-Cookie", reply.setCookie);
        return r;
    };
}

// The main web host's files (plain HTTP), GET only.
WebHandler FileHandler(Database& db, const std::string& stateDir) {
    // stateDir is copied into the closure; db is held by reference and must outlive the server.
    return [&db, stateDir](const WebRequest& req) {
        if (req.method != "GET") {
            WebResponse r = Plain(405, "Method not allowed.");
            r.headers.emplace_back("Allow", "GET");
            return r;
        }
        auto bytes = [](std::string body, const char* type) {
            return WebResponse{200, type, std::move(body), {}};
        };
        auto page = [](const std::string& title, const std::string& text) {
            return WebResponse{200, "text/html; charset=utf-8",
                               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                                   title + "</title></head><body><h1>" + title + "</h1><p>" +
                                   text + "</p></body></html>",
                               {}};
        };
        const std::string& p = req.path;
        if (p == "/update.txt")
            return bytes(ReadFile(stateDir + "/update.txt", kMaxBody), "text/plain");
        if (p == "/TARN.exe")
            return bytes(InstallerBody(), "application/octet-stream");
        if (p == "/map_statistics.pack")
            return bytes(MapStatisticsPack(db.MapStats()), "application/octet-stream");
        if (p == "/PCSX2/usbmaps.zip")
            return bytes(UsbMapsZip(), "application/zip");
        // Map pack files sit under /<game>/RUN/ for each of the two games, and the rest of the
        // path goes to MapPackFile; an empty body leaves the loop and ends in 404.
        for (const char* game : {"SOCOM3", "SOCOMCA"}) {
            const std::string prefix = std::string("/") + game + "/RUN/";
            // rfind at position 0 is a starts-with test.
            if (p.rfind(prefix, 0) == 0) {
                const std::string body = MapPackFile(game, p.substr(prefix.size()));
                if (body.empty())
                    break;
                return bytes(body, "application/octet-stream");
            }
        }
        if (p == "/donate.php")
            return page("Donate", "This private TARN server takes no donations.");
        if (p == "/AdHocSetupGuide.php")
            return page("PSP Ad-Hoc Setup Guide",
                        "Choose the wireless adapter your PSP reaches in the options "
                        "dialog, add the PSP's MAC address and press Apply/Save.");
        if (p == "/")
            return page("TARN", "A private TARN server.");
        return Plain(404, "Not found");
    };
}

// The state folder holds the accounts, the session records and the TLS key:
// it is made 0700, or an existing one is set to 0700; a folder that cannot
// be made private (another owner, not a folder) stops the start. The files
// in it are set to 0600.
bool SecureStateFolder(const std::string& dir) {
    // An existing folder (EEXIST) is accepted here and checked below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        Log("cannot make the state folder " + dir + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Log("the state folder " + dir + " is not a folder");
        return false;
    }
    // A folder owned by another user is refused, since its owner could change its mode and read
    // the files.
    if (st.st_uid != ::geteuid()) {
        Log("the state folder " + dir + " belongs to another user; refusing to start");
        return false;
    }
    // Any group or other permission bit triggers the chmod, and the old mode is logged: 0755, for
    // instance, becomes 0700.
    if ((st.st_mode & 077) != 0) {
        if (::chmod(dir.c_str(), 0700) != 0) {
            Log("the state folder " + dir + " is open to other users and cannot be closed: " +
                std::strerror(errno));
            return false;
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        Log("the state folder " + dir + " had mode " + mode + "; set to 0700");
    }
    // Only files that exist and have group or other bits are narrowed; chmod failures here are
    // ignored.
    for (const char* name : {"tarn.db", "tarn.db-wal", "tarn.db-shm", "key.pem", "cert.pem",
                             "update.txt"}) {
        const std::string path = dir + "/" + name;
        if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
            ::chmod(path.c_str(), 0600);
    }
    return true;
}

// Idle web connections each hold a descriptor: take what the hard limit
// allows.
void RaiseDescriptorLimit() {
    rlimit r{};
    // Only the soft limit is raised, to the hard limit but at most 65536: soft 1024 with hard
    // 1048576 gives 65536.
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = std::min<rlim_t>(r.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

// The Endpoints.txt that points a client at this instance.
void WriteEndpointsFile(const ServerConfig& config) {
    // Each line is key=value. With dnsPort 53 the DNS line is the bare address, and with 5353 it
    // becomes address:5353. The certificate fingerprint line is added only when cert.pem yields
    // one, and the file is replaced atomically.
    std::ostringstream e;
    e << "WebHost=" << config.address << ":" << config.webPort << "\n"
      << "MainWebHost=" << config.address << ":" << config.httpPort << "\n"
      << "LobbyHost=" << config.lobbyHost
      << "\n"
      // The client's table takes "host:port" for a DNS server off port 53.
      << "DnsServer=" << config.address
      << (config.dnsPort == 53 ? std::string() : ":" + std::to_string(config.dnsPort)) << "\n"
      << "SupportEmail=support@tarn.test\n"
      << "UsbMapsMd5=" << Md5Hex(UsbMapsZip()) << "\n";
    // The client pins this certificate when the file names it.
    if (const std::string pin = CertificateSha256Hex(config.stateDir + "/cert.pem"); !pin.empty())
        e << "WebCertSha256=" << pin << "\n";
    if (!WriteFileAtomically(config.writeEndpoints, e.str()))
        Log("cannot write " + config.writeEndpoints);
}

// SIGTERM and SIGINT write to the signal pipe, which the poll loop watches.
bool InstallSignalHandlers() {
    // Non-blocking so the handler's write can never block; close-on-exec keeps the pipe out of
    // child processes.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    // sa_flags stays 0. SIGPIPE is ignored so a write to a closed socket returns an error instead
    // of ending the process.
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

// The UDP services and the admin channel on one thread, until a signal.
class PollLoop {
public:
    // The three relays ask the lobby server, as their HomeDirectory, which addresses are homes;
    // the 64 KiB buffer is shared by every Drain.
    PollLoop(const ServerConfig& config, std::uint32_t address, UdpServices& udp,
             LobbyServer& lobby, SessionStore& sessions, int adminFd)
        : config_(config), address_(address), udp_(udp), lobby_(lobby), sessions_(sessions),
          adminFd_(adminFd), relays_{Relay(lobby), Relay(lobby), Relay(lobby)}, buf_(65536) {}
    // Closes the admin connections still open; the listening socket and the UDP sockets are closed
    // by their owners.
    ~PollLoop() {
        for (const AdminConnection& c : admins_)
            ::close(c.fd);
    }

    void Run() {
        // last paces the lobby ticks and lastExpire the relay expiry.
        auto last = LobbyServer::Clock::now();
        auto lastExpire = last;
        running_ = true;
        while (running_) {
            // Rebuilt each round because admin connections come and go. Poll ignores negative
            // descriptors of services that are off, so every slot keeps a fixed index.
            std::vector<pollfd> fds;
            const int base[] = {g_signalPipe[0],  udp_.lobby,     udp_.roomList,  udp_.object,
                                udp_.objectFixed, udp_.relays[0], udp_.relays[1], udp_.relays[2],
                                udp_.dns,         adminFd_};
            for (int fd : base)
                fds.push_back({fd, POLLIN, 0});
            for (const AdminConnection& c : admins_)
                fds.push_back({c.fd, POLLIN, 0});
            // The 500 ms timeout keeps the timers below running while no datagrams arrive.
            const int n = ::poll(fds.data(), fds.size(), 500);
            const auto now = LobbyServer::Clock::now();
            // EINTR from a signal is not an error: the next round sees the pipe byte.
            if (n < 0 && errno != EINTR)
                break;
            if (n > 0) {
                // Ready may accept admin connections, which are appended and polled from the next
                // round; closed ones are only marked fd -1, so indices stay aligned until
                // erase_if.
                for (std::size_t i = 0; i < fds.size(); ++i)
                    if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) && fds[i].fd >= 0)
                        Ready(i, fds[i].fd, now);
                std::erase_if(admins_, [](const AdminConnection& c) { return c.fd < 0; });
            }
            // Lobby idle and revocation checks run at most once a second, relay expiry every ten
            // seconds.
            if (now - last >= std::chrono::seconds(1)) {
                last = now;
                lobby_.Tick(now);
            }
            if (now - lastExpire >= std::chrono::seconds(10)) {
                lastExpire = now;
                for (Relay& r : relays_)
                    r.Expire(now);
            }
        }
    }

private:
    // Positions in the poll set; admin connections follow kAdminListen.
    enum Slot {
        // Must match the order of the base array in Run: each value is the index of its descriptor
        // in the poll set.
        kSignal,
        kLobby,
        kRoomList,
        kObject,
        kObjectFixed,
        kRelay0,
        kRelay1,
        kRelay2,
        kDns,
        kAdminListen
    };

    void Ready(std::size_t slot, int fd, LobbyServer::Clock::time_point now) {
        switch (slot) {
        // The loop ends after this round's other ready descriptors have been served.
        case kSignal:
            running_ = false;
            break;
        case kLobby:
            Drain(fd, [&](const Endpoint& e, std::string_view d) { lobby_.OnLobby(e, d, now); });
            break;
        case kRoomList:
            Drain(fd,
                  [&](const Endpoint& e, std::string_view d) { lobby_.OnRoomList(e, d, now); });
            break;
        case kObject:
        case kObjectFixed:
            // fixed tells the lobby whether the request reached the fixed object-server address.
            Drain(fd, [&, fixed = slot == kObjectFixed](const Endpoint& e, std::string_view d) {
                lobby_.OnObject(e, d, fixed, now);
            });
            break;
        case kRelay0:
        case kRelay1:
        case kRelay2: {
            Relay& relay = relays_[slot - kRelay0];
            // Each relay answers from the socket its datagram came in on.
            auto send = [fd](const Endpoint& to, std::string_view b) { SendTo(fd, to, b); };
            Drain(fd, [&](const Endpoint& e, std::string_view d) {
                relay.OnDatagram(e, d, now, send);
            });
            break;
        }
        case kDns:
            // Answers go only to addresses that logged in (the client asks
            // after its login), a few per second each and a few hundred in
            // all, so forged queries cannot aim answers at anyone else.
            Drain(fd, [&](const Endpoint& e, std::string_view d) {
                // The per-address bucket is spent before the session check, so queries from any
                // address are paced. The global bucket is spent last, only for queries from
                // logged-in addresses, and no reply goes out when DnsAnswer gives nothing.
                if (!dnsPerAddress_.Take(e.ip, now) || !sessions_.HasAddress(e.ip) ||
                    !dnsAll_.Take(0, now))
                    return;
                if (auto a = DnsAnswer(d, config_.lobbyHost, address_))
                    SendTo(fd, e, *a);
            });
            break;
        case kAdminListen:
            AcceptAdmins(fd);
            break;
        default:
            // Admin connection i sits at poll index kAdminListen + 1 + i, so the first is at index
            // 10.
            ServeAdmin(admins_[slot - kAdminListen - 1], now);
        }
    }

    // At most 512 datagrams per wake-up so no service starves the rest;
    // oversized datagrams are dropped.
    template <class OnDatagram> void Drain(int fd, OnDatagram&& onDatagram) {
        for (int k = 0; k < 512; ++k) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // MSG_TRUNC makes recvfrom return a datagram's full length even beyond the buffer, so
            // a 9000-byte datagram shows as 9000 and is skipped by the 8192 check. Any failure,
            // including EAGAIN once the socket is empty, ends the drain.
            const ssize_t got = ::recvfrom(fd, buf_.data(), buf_.size(), MSG_DONTWAIT | MSG_TRUNC,
                                           reinterpret_cast<sockaddr*>(&from), &len);
            if (got < 0)
                return;
            if (static_cast<std::size_t>(got) > 8192)
                continue;
            // Endpoints are kept in host order.
            const Endpoint ep{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
            onDatagram(ep, std::string_view(buf_.data(), static_cast<std::size_t>(got)));
        }
    }

    void AcceptAdmins(int listenFd) {
        for (;;) {
            // Accepts until EAGAIN, so every pending connection is taken in one wake-up.
            const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0)
                return;
            if (admins_.size() >= kMaxAdminConnections) {
                ::close(c);
                continue;
            }
            admins_.push_back({c, {}});
        }
    }

    // Runs every complete line; a connection that closes or sends an
    // over-long line is closed.
    void ServeAdmin(AdminConnection& c, LobbyServer::Clock::time_point now) {
        char tmp[4096];
        // One read per wake-up; 0 means the peer closed, and an error closes the connection too.
        const ssize_t got = ::read(c.fd, tmp, sizeof tmp);
        if (got <= 0) {
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        c.buffer.append(tmp, static_cast<std::size_t>(got));
        std::size_t nl;
        // Each complete line is run and answered in order; a trailing partial line stays buffered
        // for the next read.
        while ((nl = c.buffer.find('\n')) != std::string::npos) {
            std::string line = c.buffer.substr(0, nl);
            c.buffer.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            // Only the first 200 bytes of the command are logged, and Log escapes them.
            Log("admin " + line.substr(0, 200));
            std::string reply;
            for (const std::string& r : lobby_.Admin(line, now))
                reply += r + "\n";
            // Non-blocking; a reply the socket cannot take at once is not retried.
            [[maybe_unused]] auto w =
                ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        // Checked after the complete lines are removed, so only an unfinished line longer than
        // kMaxAdminLine closes the connection.
        if (c.buffer.size() > kMaxAdminLine) {
            ::close(c.fd);
            c.fd = -1;
        }
    }

    const ServerConfig& config_;
    std::uint32_t address_;
    UdpServices& udp_;
    LobbyServer& lobby_;
    SessionStore& sessions_;
    int adminFd_;
    Relay relays_[3];
    // Per address: a burst of 5, then 2 per second, for at most 4096 addresses.
    KeyedBuckets<std::uint32_t> dnsPerAddress_{5, 2, 4096};
    // One shared bucket under key 0: a burst of 200, then 100 per second.
    KeyedBuckets<int> dnsAll_{200, 100, 1};
    std::vector<AdminConnection> admins_;
    std::vector<char> buf_;
    bool running_ = false;
};

} // namespace

// Any setup failure returns 1 before the poll loop. After the loop the services stop before the
// database closes, and 0 is returned.
int RunServer(const ServerConfig& config) {
    std::uint32_t address = 0, objectAddress = 0;
    ParseIPv4(config.address, &address);
    ParseIPv4(config.objectAddress, &objectAddress);
    // The umask of 077 set next makes the database, key, socket and temporary files private from
    // their creation.
    const std::string& dir = config.stateDir;
    // Nothing this process writes is for other users.
    ::umask(077);
    if (!SecureStateFolder(dir))
        return 1;
    RaiseDescriptorLimit();

    Database db;
    std::string error;
    if (!db.Open(dir + "/tarn.db", &error)) {
        Log("cannot open the database: " + error);
        return 1;
    }
    if (!EnsureSelfSignedCertificate(dir + "/cert.pem", dir + "/key.pem", config.address, &error)) {
        Log("certificate: " + error);
        return 1;
    }
    // A default update.txt is written only when none exists, so an edited one is kept.
    struct stat st {};
    if (::stat((dir + "/update.txt").c_str(), &st) != 0)
        WriteFileAtomically(dir + "/update.txt", DefaultUpdateText());

    SessionStore sessions(std::chrono::seconds(config.tokenIdleSeconds),
                          std::chrono::seconds(config.tokenLifetimeSeconds));
    AccountService accounts(db, sessions, config);
    // udp is declared before lobby, so the lobby server, which sends through it, is destroyed
    // first.
    UdpServices udp;
    LobbyServer lobby(db, sessions, config, udp);
    // Sockets are bound once the lobby server exists and before the web servers.
    if (!udp.Open(config, address, objectAddress))
        return 1;
    const std::string adminPath = dir + "/admin.sock";
    const int adminFd = OpenAdminSocket(adminPath);
    if (adminFd < 0)
        return 1;

    WebLimits limits;
    WebServer https("https", AccountHandler(accounts), limits);
    // http gets two workers; https was built with the default limits.
    limits.workers = 2;
    WebServer http("http", FileHandler(db, dir), limits);
    if (!https.UseTls(dir + "/cert.pem", dir + "/key.pem", &error)) {
        Log("the TLS server cannot use the certificate in " + dir + ": " + error);
        return 1;
    }
    if (!https.Bind(config.address, config.webPort, &error) ||
        !http.Bind(config.address, config.httpPort, &error)) {
        Log("cannot bind the web ports " + std::to_string(config.webPort) + "/" +
            std::to_string(config.httpPort) + " on " + config.address + ": " + error);
        return 1;
    }
    // Handlers go in just before the web servers start, so a signal during earlier setup still
    // ends the process by default.
    if (!InstallSignalHandlers())
        return 1;
    https.Start();
    http.Start();

    // Written once the web servers listen; it includes the fingerprint of the certificate made
    // above.
    if (!config.writeEndpoints.empty())
        WriteEndpointsFile(config);
    Log("ready on " + config.address + " (https " + std::to_string(config.webPort) + ", http " +
        std::to_string(config.httpPort) + ", admin " + adminPath + ")");

    PollLoop(config, address, udp, lobby, sessions, adminFd).Run();

    Log("stopping");
    // The account service and the web servers stop before the database closes, since their
    // handlers use it.
    accounts.Stop();
    https.Stop();
    http.Stop();
    ::close(adminFd);
    ::unlink(adminPath.c_str());
    db.Close();
    Log("stopped");
    return 0;
}

} // namespace tarn::server
