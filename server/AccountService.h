#pragma once
// The account scripts of the HTTPS service: form fields in, reply text out.
// Called from the HTTP server's threads; the database and session store
// lock for themselves.

#include "Config.h"
#include "Database.h"
#include "LoginThrottle.h"
#include "RateLimit.h"
#include "Sessions.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace tarn::server {

struct FormRequest {
    std::string script;                        // e.g. "auth.php"
    std::map<std::string, std::string> fields; // first value of each name
    std::string cookieToken;                   // the session cookie, if any
    std::uint32_t peer = 0;                    // IPv4 of the HTTPS peer, host order
};

struct FormReply {
    int status = 200;
    std::string body;
    std::string setCookie; // value of a Set-Cookie header, empty for none
};

// The session cookie the service sets at login and reads back.
inline constexpr char kSessionCookie[] = "TARNSESSION";

// Letters, digits and "_", 1 to 16 characters.
bool ValidUserName(const std::string& name);
// An e-mail address of plain characters: letters, digits and
// .!#$%*+/=?^_`{|}~- before one "@", letters, digits, "-" and "." after it;
// nothing that markup or a field separator could use.
bool ValidEmail(const std::string& email);
// 128 lower- or upper-case hex digits (the client's password hash).
bool ValidPasswordHash(const std::string& hex);

// The refusal of a login with an unknown name or a wrong password: one
// text for both, so the answer does not tell which accounts exist.
inline constexpr char kBadLogin[] = "Wrong username or password.";
inline constexpr char kTooManyLogins[] =
    "Too many failed logins. Please wait a few minutes and try again.";

class AccountService {
public:
    using Clock = std::chrono::steady_clock;

    // Web forms (feedback, reports, golden name requests) per user: at
    // once, and per hour.
    static constexpr double kFormsBurst = 5, kFormsPerHour = 10;
    static constexpr std::size_t kMaxFormText = 8192;

    AccountService(Database& db, SessionStore& sessions, const ServerConfig& config);

    FormReply Handle(const FormRequest& request);
    // Ends the answers held back by --delay-viplist-ms at once (at shutdown).
    void Stop();

private:
    FormReply Auth(const FormRequest& r);
    FormReply Register(const FormRequest& r, const std::string& name, const std::string& pw);
    FormReply LoginReply(const UserRow& user, const FormRequest& r);
    // The user of the session cookie when it names the same account and is
    // not banned.
    std::optional<UserRow> CookieUser(const FormRequest& r, const std::string& account);
    // The user of the session cookie, whatever account the form names.
    std::optional<UserRow> SessionUser(const FormRequest& r);
    bool TakeForm(std::int64_t userId);

    Database& db_;
    SessionStore& sessions_;
    const ServerConfig& config_;
    LoginThrottle throttle_;
    std::mutex limitMutex_;
    KeyedBuckets<std::uint32_t> registrations_;
    KeyedBuckets<int> allRegistrations_{30, 1, 1};
    KeyedBuckets<std::uint32_t> resets_{5, 5.0 / 3600, 16384};
    KeyedBuckets<std::int64_t> forms_{kFormsBurst, kFormsPerHour / 3600, 65536};
    std::mutex delayMutex_;
    std::condition_variable delayWake_;
    bool stopping_ = false;
};

} // namespace tarn::server
