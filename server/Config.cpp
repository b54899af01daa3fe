/*
 * Turns the command line into a ServerConfig and builds the --help text. ParseArgs walks the
 * arguments once and takes each value either inline as --flag=value or from the next argument. It
 * checks every value at once and stops at the first bad or unknown argument. Defaults that depend
 * on other flags are filled in after the loop, so flag order does not matter. HelpText appends the
 * admin command help of the lobby server.
 */
#include "Config.h"

#include "LobbyServer.h"

#include <arpa/inet.h>
#include <cstdlib>

namespace tarn::server {

bool ParseIPv4(const std::string& text, std::uint32_t* hostOrder) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    if (hostOrder)
        *hostOrder = ntohl(a.s_addr);
    return true;
}

namespace {

// One to five digits only, so atoi cannot overflow. Leading zeros are allowed, so "00080" gives
// 80, while "0" and "65536" fail the range check.
bool ParsePort(const std::string& s, int* out) {
    if (s.empty() || s.size() > 5)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    int v = std::atoi(s.c_str());
    if (v < 1 || v > 65535)
        return false;
    *out = v;
    return true;
}

} // namespace

std::optional<ServerConfig> ParseArgs(int argc, char** argv, std::string* error) {
    ServerConfig c;
    auto fail = [&](const std::string& e) -> std::optional<ServerConfig> {
        if (error)
            *error = e;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        const auto eq = a.find('=');
        // Only arguments starting with "--" are split at the first "=", so "--state=/x" gives the
        // value "/x" and "-h" is never split.
        bool hasInline = a.rfind("--", 0) == 0 && eq != std::string::npos;
        if (hasInline) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
        }
        // Takes the inline value when there is one and otherwise consumes the next argument; it
        // returns false when the list ends first.
        auto next = [&](std::string* out) {
            if (hasInline) {
                *out = value;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        // --help takes no value; an inline value given with it is ignored.
        if (a == "--help" || a == "-h") {
            c.help = true;
        } else if (a == "--address" || a == "--object-address" || a == "--backup-address") {
            // The address is only checked for validity; the text is stored as given.
            if (!next(&v) || !ParseIPv4(v, nullptr))
                return fail(a + " needs a dotted IPv4 address");
            (a == "--address"          ? c.address
             : a == "--object-address" ? c.objectAddress
                                       : c.backupAddress) = v;
        } else if (a == "--web-port" || a == "--http-port" || a == "--dns-port") {
            int p = 0;
            if (!next(&v) || !ParsePort(v, &p))
                return fail(a + " needs a port number 1..65535");
            (a == "--web-port" ? c.webPort : a == "--http-port" ? c.httpPort : c.dnsPort) = p;
        } else if (a == "--state") {
            // An inline empty value such as "--state=" is refused like a missing one.
            if (!next(&c.stateDir) || c.stateDir.empty())
                return fail("--state needs a folder");
        } else if (a == "--lobby-host") {
            // 253 bytes is the longest host name text accepted.
            if (!next(&c.lobbyHost) || c.lobbyHost.empty() || c.lobbyHost.size() > 253)
                return fail("--lobby-host needs a host name");
        } else if (a == "--required-version" || a == "--latest-version") {
            // A version text is 1 to 32 bytes long and contains no ";".
            if (!next(&v) || v.empty() || v.size() > 32 || v.find(';') != std::string::npos)
                return fail(a + " needs a version text");
            (a == "--required-version" ? c.requiredVersion : c.latestVersion) = v;
        } else if (a == "--write-endpoints") {
            if (!next(&c.writeEndpoints) || c.writeEndpoints.empty())
                return fail("--write-endpoints needs a file name");
        } else if (a == "--delay-viplist-ms") {
            // Digits only, at most five of them, and no more than 60000; 0 turns the delay off.
            if (!next(&v) || v.empty() || v.size() > 5 ||
                v.find_first_not_of("0123456789") != std::string::npos ||
                std::atoi(v.c_str()) > 60000)
                return fail(a + " needs a number of milliseconds 0..60000");
            c.delayVipListMs = std::atoi(v.c_str());
        } else if (a == "--pbkdf2-iterations" || a == "--session-idle" || a == "--token-idle" ||
                   a == "--token-lifetime" || a == "--registrations-per-hour") {
            // At most eight digits keeps atoi within int. The range check then allows 1 to
            // 10,000,000, so "0" and "99999999" fail.
            if (!next(&v) || v.empty() || v.size() > 8 ||
                v.find_first_not_of("0123456789") != std::string::npos)
                return fail(a + " needs a number");
            int n = std::atoi(v.c_str());
            if (n < 1 || n > 10000000)
                return fail(a + " out of range");
            (a == "--pbkdf2-iterations"    ? c.pbkdf2Iterations
             : a == "--session-idle"       ? c.sessionIdleSeconds
             : a == "--token-idle"         ? c.tokenIdleSeconds
             : a == "--token-lifetime"     ? c.tokenLifetimeSeconds
                                           : c.registrationsPerHour) = n;
        } else {
            // Any other argument, a positional one included, stops parsing with an error.
            return fail("unknown argument: " + a);
        }
    }
    // --state is required unless --help was given, so the help works without a state folder.
    if (!c.help && c.stateDir.empty())
        return fail("--state DIR is required");
    // Filled in after the loop, so --latest-version gets the same default whether
    // --required-version comes before or after it.
    if (c.latestVersion.empty())
        c.latestVersion = c.requiredVersion;
    if (c.backupAddress.empty())
        c.backupAddress = c.address;
    return c;
}

// The usage text ends with the admin command list from AdminHelpText.
std::string HelpText() {
    return R"(Usage: tarn-server --state DIR [options]

The reference TARN service in one process: HTTPS account service, plain-HTTP
main web host, lobby server (UDP 30022), room list (UDP 3758), object-server
answers (UDP 40000), game relays (UDP 30122, 30123), PSP relay (UDP 30322)
and a DNS responder for the lobby host.

Options:
  --address A            IPv4 address every service binds to (default 127.0.0.1)
  --web-port P           HTTPS port of the account service on A (default 8443)
  --http-port Q          plain-HTTP port of the main web host on A (default 8080)
  --dns-port N           UDP port of the DNS responder on A (default 53; needs
                         root below 1024; a failed bind is logged, not fatal)
  --object-address O     address the client sends object-server requests to
                         (default 127.0.0.1; also bound when it differs from A;
                         a failed bind is logged, not fatal)
  --state DIR            state folder: tarn.db (SQLite), cert.pem, key.pem,
                         admin.sock, update.txt (required)
  --lobby-host NAME      host name the DNS responder answers (default lobby.tarn.test)
  --required-version V   client version allowed to log in (default 0.95f)
  --latest-version V     newest client version for the update check (default:
                         the required version)
  --backup-address B     BackUpIp of the login reply (default A)
  --write-endpoints FILE write the client's Endpoints.txt for this instance
  --pbkdf2-iterations N  PBKDF2 rounds for newly stored passwords (default 100000)
  --session-idle S       seconds without a datagram before a lobby session is
                         dropped (default 120)
  --token-idle S         seconds a login token may go unused before it ends
                         (default 3600)
  --token-lifetime S     seconds after the login when every token ends
                         (default 86400)
  --registrations-per-hour N
                         new accounts one address may register per hour, N at
                         once (default 5)
  --delay-viplist-ms N   for tests: answer viplist.php N milliseconds late
                         (0..60000, default 0)
  --help                 this text

Admin channel: connect to the Unix stream socket DIR/admin.sock and send one
command per line; each command is answered by one line starting "OK" or
"ERR" (the "sessions" command sends one line per session before "OK").
)" + AdminHelpText();
}

} // namespace tarn::server
