/*
 * Serves the account scripts of the HTTPS service. Handle picks a branch by script name, reads the
 * form fields and checks the session cookie through SessionUser or CookieUser, then answers with a
 * text body. Logins go through Auth, which hands off to Register when the form asks for it; both
 * end in LoginReply, which opens a session, stores its digest and the login in the database and
 * sets the cookie. Failed password checks feed the shared LoginThrottle. Registrations, resets and
 * web forms draw from token buckets guarded by limitMutex_, and Stop wakes any viplist.php answer
 * held back by the configured delay.
 */
#include "AccountService.h"

#include "Log.h"

#include <chrono>
#include <ctime>

namespace tarn::server {

namespace {

// A missing field reads as an empty string, so callers cannot tell an absent field from an empty
// one; OptField keeps that difference.
std::string Field(const FormRequest& r, const char* name) {
    auto it = r.fields.find(name);
    return it == r.fields.end() ? std::string() : it->second;
}

std::optional<std::string> OptField(const FormRequest& r, const char* name) {
    auto it = r.fields.find(name);
    if (it == r.fields.end())
        return std::nullopt;
    return it->second;
}

// Every reply made here carries HTTP status 200, refusals included, so only the body text tells
// the outcome.
FormReply Text(std::string body) {
    return FormReply{200, std::move(body), {}};
}
// Login refusals start with "RC:", as the successful login body starts with "RC:SUSS".
FormReply Refuse(const std::string& why) {
    return Text("RC:" + why);
}

// Folds only ASCII A to Z and leaves every other byte as it is, so comparisons built on it are
// ASCII case-insensitive.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Seconds since the Unix epoch divided by 86400 give fractional days, shifted by 25569: the epoch
// itself reads 25569.0, and noon of the following day reads 25570.5.
double NowAsDelphiDate() {
    const double unixDays =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() /
        86400.0;
    return unixDays + 25569.0;
}

// Only the exact texts "yes" and "no" count; a missing field, "Yes" or any other value gives
// nullopt, which SetMailFlags takes as keeping the stored flag.
std::optional<bool> YesNo(const FormRequest& r, const char* name) {
    auto v = OptField(r, name);
    if (!v)
        return std::nullopt;
    if (*v == "yes")
        return true;
    if (*v == "no")
        return false;
    return std::nullopt;
}

// Optional e-mail: empty, or a valid address.
bool ValidOptionalEmail(const std::string& e) {
    return e.empty() || ValidEmail(e);
}

} // namespace

bool ValidEmail(const std::string& e) {
    if (e.empty() || e.size() > 254)
        return false;
    const auto at = e.find('@');
    // Refuses an address with no "@", with an empty local part, with more than 64 bytes before the
    // "@", with nothing after it, or with a second "@".
    if (at == std::string::npos || at == 0 || at > 64 || at + 1 >= e.size() ||
        e.find('@', at + 1) != std::string::npos)
        return false;
    auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    for (std::size_t i = 0; i < at; ++i)
        if (!alnum(e[i]) && std::string_view(".!#$%*+/=?^_`{|}~-").find(e[i]) == std::string::npos)
            return false;
    for (std::size_t i = at + 1; i < e.size(); ++i)
        if (!alnum(e[i]) && e[i] != '-' && e[i] != '.')
            return false;
    return e[at + 1] != '.' && e.back() != '.' && e.find("..", at) == std::string::npos;
}

// Example: "Player_1" passes; an empty name, a 17-character name and "a-b" fail.
bool ValidUserName(const std::string& name) {
    if (name.empty() || name.size() > 16)
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// Letter case is not folded here, so the hex text reaches the key derivation exactly as given.
bool ValidPasswordHash(const std::string& hex) {
    if (hex.size() != 128)
        return false;
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// registrations_ lets one address register registrationsPerHour accounts at once and refills at
// registrationsPerHour/3600 per second; with the default 5 that is one more every 720 seconds.
AccountService::AccountService(Database& db, SessionStore& sessions, const ServerConfig& config)
    : db_(db), sessions_(sessions), config_(config),
      registrations_(config.registrationsPerHour, config.registrationsPerHour / 3600.0, 16384) {}

// Returns nullopt when there is no cookie, when the store does not find the token at this moment,
// when the user row is gone, or when the user is banned.
std::optional<UserRow> AccountService::SessionUser(const FormRequest& r) {
    if (r.cookieToken.empty())
        return std::nullopt;
    const auto now = Clock::now();
    auto s = sessions_.Find(r.cookieToken, now);
    if (!s)
        return std::nullopt;
    auto user = db_.FindUserById(s->userId);
    if (!user || user->banned)
        return std::nullopt;
    // Touch runs only after every check has passed, so the token of a banned or deleted user is
    // not touched.
    sessions_.Touch(r.cookieToken, now);
    return user;
}

std::optional<UserRow> AccountService::CookieUser(const FormRequest& r,
                                                  const std::string& account) {
    auto user = SessionUser(r);
    // Compares with ASCII case folding, so a form naming "bob" matches a session of "Bob".
    if (!user || Lower(user->name) != Lower(account))
        return std::nullopt;
    return user;
}

bool AccountService::TakeForm(std::int64_t userId) {
    // All HTTP threads share the buckets, so each Take runs under limitMutex_.
    std::lock_guard lock(limitMutex_);
    return forms_.Take(userId, Clock::now());
}

void AccountService::Stop() {
    {
        std::lock_guard lock(delayMutex_);
        // The flag is set under delayMutex_ before the notify. A waiter that tests its predicate
        // between the two steps therefore cannot miss it and sleep through the full delay.
        stopping_ = true;
    }
    delayWake_.notify_all();
}

FormReply AccountService::Handle(const FormRequest& r) {
    const std::string& s = r.script;
    if (s == "auth.php")
        return Auth(r);
    if (s == "viplist.php") {
        // Runs on a web server worker; the delay holds only this request.
        if (config_.delayVipListMs > 0) {
            std::unique_lock lock(delayMutex_);
            // wait_for releases delayMutex_ while it waits, so concurrent viplist requests wait
            // side by side. The predicate ends the wait early once Stop has run, and a spurious
            // wake-up does not end it.
            delayWake_.wait_for(lock, std::chrono::milliseconds(config_.delayVipListMs),
                                [this] { return stopping_; });
        }
        std::string body;
        // Names are joined with CRLF, with no trailing line break; with no VIPs the body is empty.
        for (const std::string& n : db_.VipNames()) {
            if (!body.empty())
                body += "\r\n";
            body += n;
        }
        return Text(body);
    }
    if (s == "PWreset.php") {
        {
            std::lock_guard lock(limitMutex_);
            // The per-address budget is spent before the account lookup, so a request that does
            // not match still counts.
            if (!resets_.Take(r.peer, Clock::now()))
                return Text("Too many requests. Please try again later.");
        }
        auto user = db_.FindUser(Field(r, "account"));
        const std::string email = Field(r, "email");
        // Unknown accounts and wrong addresses get the same text. An account with no stored e-mail
        // never matches, even when the form's e-mail is empty too.
        if (!user || user->email.empty() || Lower(user->email) != Lower(email))
            return Text("Account and email address do not match our records.");
        // Each accepted request adds a row with a fresh RandomToken for the account.
        db_.AddPasswordReset(user->id, email, RandomToken(32));
        return Text("A password reset link has been sent to your email address.");
    }
    if (s == "EditAccount.php") {
        auto user = CookieUser(r, Field(r, "account"));
        if (!user)
            return Text("Not logged in.");
        // Any non-empty ChangeUsername value is refused before anything else is checked.
        if (!Field(r, "ChangeUsername").empty())
            return Text("Changing the username is not available.");
        const std::string e1 = Field(r, "ChangeEMail"), e2 = Field(r, "ChangeEMailAgain");
        if (e1 != e2)
            return Text("Email and Email confirm must match.");
        // Unlike registration, an empty address is refused here.
        if (e1.empty() || !ValidEmail(e1))
            return Text("Invalid email address.");
        // Whoever holds only the session cookie cannot take the account
        // over through the password reset.
        const std::string cur = Field(r, "CurrentPW");
        if (cur.empty())
            return Text("Your current password is required to change the email address.");
        // The throttle is checked before the password and fed only on a wrong password. Wrong
        // guesses here therefore count toward the same failed-login limit for this address and
        // name as auth.php.
        if (!throttle_.Allowed(r.peer, user->name, Clock::now()))
            return Text(kTooManyLogins);
        if (!ValidPasswordHash(cur) || !db_.CheckPassword(user->id, cur)) {
            throttle_.Failed(r.peer, user->name, Clock::now());
            return Text("Current password is wrong.");
        }
        if (!db_.SetEmail(user->id, e1))
            return Text("Account update failed, please try again.");
        return Text("Account information updated successfully.");
    }
    if (s == "changepw.php") {
        auto user = CookieUser(r, Field(r, "account"));
        if (!user)
            return Text("Not logged in.");
        const std::string cur = Field(r, "CurrentPW"), n1 = Field(r, "NewPW"),
                          n2 = Field(r, "NewPWagain");
        // The current password is verified before the new fields are compared, so a wrong current
        // password counts as a failed login even when the new ones do not match.
        if (!throttle_.Allowed(r.peer, user->name, Clock::now()))
            return Text(kTooManyLogins);
        if (!ValidPasswordHash(cur) || !db_.CheckPassword(user->id, cur)) {
            throttle_.Failed(r.peer, user->name, Clock::now());
            return Text("Current password is wrong.");
        }
        if (n1 != n2)
            return Text("New password and confirm must match.");
        if (!ValidPasswordHash(n1))
            return Text("Invalid new password.");
        // The new key is derived with the configured rounds, whatever rounds the old key used.
        if (!db_.SetPassword(user->id, n1, config_.pbkdf2Iterations))
            return Text("Password change failed, please try again.");
        // Every session of the account ends, this one too: whoever had a
        // token of it must log in with the new password.
        sessions_.RemoveUser(user->id);
        return Text("Password changed successfully.");
    }
    if (s == "mailsettings.php") {
        auto user = CookieUser(r, Field(r, "account"));
        if (!user)
            return Text("Not logged in.");
        // Each flag is optional: a missing or unrecognised value keeps the stored one.
        if (!db_.SetMailFlags(user->id, YesNo(r, "EnableEvents"), YesNo(r, "PassReset"),
                              YesNo(r, "EnableNewsletters")))
            return Text("Saving failed, please try again.");
        return Text("Successfully saved your email settings.");
    }
    if (s == "getgolden.php") {
        const std::string name = Field(r, "username"), email = Field(r, "email");
        // This form names the account in "username", not in "account".
        auto user = CookieUser(r, name);
        if (!user)
            return Text("Not logged in.");
        if (email.empty() || !ValidEmail(email))
            return Text("Please enter the email address you donated with.");
        // The form budget is taken only after the fields are valid, so a rejected form costs
        // nothing.
        if (!TakeForm(user->id))
            return Text("Too many requests. Please try again later.");
        db_.AddGolden(user->name, email);
        return Text("Your golden name request was received successfully.");
    }
    if (s == "feedback.php") {
        // Feedback and reports need only a live session; no account field is compared.
        auto user = SessionUser(r);
        if (!user)
            return Text("Not logged in.");
        const std::string text = Field(r, "feedback");
        if (text.empty())
            return Text("Feedback is empty.");
        if (text.size() > kMaxFormText)
            return Text("Feedback is too long.");
        if (!TakeForm(user->id))
            return Text("Too many requests. Please try again later.");
        db_.AddFeedback(user->name, text);
        return Text("Thank you, your feedback was received successfully.");
    }
    if (s == "report.php") {
        auto user = SessionUser(r);
        if (!user)
            return Text("Not logged in.");
        std::string reported = Field(r, "userreported");
        const std::string prefix = "Reporting: ";
        // Strips one leading "Reporting: ", so "Reporting: Bob" is stored as "Bob"; the 64-byte
        // limit applies after stripping.
        if (reported.rfind(prefix, 0) == 0)
            reported = reported.substr(prefix.size());
        const std::string reason = Field(r, "reason"), text = Field(r, "report");
        if (reported.size() > 64 || reason.size() > 256 || text.size() > kMaxFormText)
            return Text("Report is too long.");
        if (!TakeForm(user->id))
            return Text("Too many requests. Please try again later.");
        db_.AddReport(user->name, reported, reason, text);
        return Text("Your report was received successfully.");
    }
    // This is the only reply of Handle whose status is not 200.
    return FormReply{404, "Unknown script.", {}};
}

FormReply AccountService::Auth(const FormRequest& r) {
    // The version must equal requiredVersion exactly, and it is checked before the name or
    // password.
    if (Field(r, "version") != config_.requiredVersion)
        return Refuse("New update require to log in");
    const std::string name = Field(r, "account");
    const std::string pw = Field(r, "Password");
    if (name.empty())
        return Refuse("Username name field blank.");
    // Registration branches off before the login throttle, so its refusals are not counted as
    // failed logins.
    if (Field(r, "registry") == "true")
        return Register(r, name, pw);
    const auto now = Clock::now();
    // The throttle is keyed on the peer and the name as typed, whether or not the account exists.
    if (!throttle_.Allowed(r.peer, name, now))
        return Refuse(kTooManyLogins);
    // The password is checked first, for unknown names too (against a
    // stand-in), so neither the text nor the time tells them apart; the
    // ban is told only to whoever knows the password.
    auto user = ValidUserName(name) ? db_.FindUser(name) : std::nullopt;
    bool passwordOk = false;
    // A malformed hash is never passed to CheckPassword; it takes the same derivation path as an
    // unknown name.
    if (user && ValidPasswordHash(pw)) {
        passwordOk = db_.CheckPassword(user->id, pw);
    } else {
        static const std::string salt(16, '\x5a');
        // The input is cut to 128 bytes and the derived key is discarded.
        DerivePasswordKey(pw.substr(0, 128), salt, config_.pbkdf2Iterations);
    }
    if (!passwordOk) {
        throttle_.Failed(r.peer, name, now);
        // The logged name is cut to 64 bytes.
        Log("login refused for " + name.substr(0, 64) + " from " + AddressText(r.peer));
        return Refuse(kBadLogin);
    }
    // Reached only with a correct password.
    if (user->banned)
        return Refuse("This account is banned.");
    return LoginReply(*user, r);
}

FormReply AccountService::Register(const FormRequest& r, const std::string& name,
                                   const std::string& pw) {
    if (!ValidUserName(name))
        return Refuse("Username can contain A to Z, a to z, 0 to 9, and _. Max 16 characters "
                      "long.");
    // A hash that is not 128 hex digits gets the same text as a mismatch with Password2.
    if (!ValidPasswordHash(pw) || pw != Field(r, "Password2"))
        return Refuse("Password must match Password confirm.");
    const std::string e1 = Field(r, "email"), e2 = Field(r, "email2");
    if (e1 != e2)
        return Refuse("Email and Email confirm must match.");
    // The e-mail may be empty at registration.
    if (!ValidOptionalEmail(e1))
        return Refuse("Invalid email address.");
    {
        std::lock_guard lock(limitMutex_);
        const auto now = Clock::now();
        // The per-address bucket is only peeked first. The global bucket, with its single key 0,
        // is then taken, and the address is charged only if both allow it. A refusal by either
        // bucket therefore leaves the address's budget untouched.
        if (registrations_.Available(r.peer, now) < 1 || !allRegistrations_.Take(0, now))
            return Refuse("Too many registrations. Please try again later.");
        registrations_.Take(r.peer, now);
    }
    std::string error;
    // A name already taken in any letter case gets the taken text; any other failure gets one
    // generic text.
    if (!db_.CreateUser(name, pw, e1, config_.pbkdf2Iterations, Field(r, "AuthCode"), &error))
        return Refuse(error == "taken" ? "Username already taken." : "Registration failed.");
    // The new row is read back to get its id and column defaults for the login reply.
    auto user = db_.FindUser(name);
    if (!user)
        return Refuse("Registration failed.");
    Log("registered " + name + " from " + AddressText(r.peer));
    return LoginReply(*user, r);
}

FormReply AccountService::LoginReply(const UserRow& user, const FormRequest& r) {
    SessionStore::Refusal why = SessionStore::Refusal::None;
    // The reason is filled only on refusal: AddressFull picks the per-address text, and any other
    // reason picks the busy text.
    const auto created = sessions_.Create(user.id, user.name, r.peer, Clock::now(), &why);
    if (!created)
        return Refuse(why == SessionStore::Refusal::AddressFull
                          ? "Too many sessions from your address. Please try again later."
                          : "The server is busy. Please try again later.");
    const LoginSession& s = *created;
    // The database keeps only the token's digest, not the token itself.
    db_.AddSession(TokenDigest(s.token), user.id, AddressText(r.peer));
    // The login time is stored as fractional days; AuthCode and ConfigParms are cut to 512 and
    // 4096 bytes.
    db_.RecordLogin(user.id, NowAsDelphiDate(), Field(r, "AuthCode").substr(0, 512),
                    Field(r, "ConfigParms").substr(0, 4096));
    const std::string& a = config_.address;
    // Fields are "Name:value" pairs joined by ";". EmailSettings is three digits in the order
    // events, reset, news, so events on, reset on and news off give "110". S2Ip, CaIp and NgtIp
    // all carry the bind address.
    std::string body = "RC:SUSS;Ssid:" + s.token + ";Key:" + s.passphrase + ";Email:" + user.email +
                       ";EmailSettings:" + (user.mailEvents ? "1" : "0") +
                       (user.mailReset ? "1" : "0") + (user.mailNews ? "1" : "0") + ";S2Ip:" + a +
                       ";CaIp:" + a + ";NgtIp:" + a + ";BackUpIp:" + config_.backupAddress +
                       ";NewCap:false";
    FormReply reply = Text(body);
    // The cookie carries the same token as Ssid. HttpOnly keeps it away from page scripts, and
    // Secure with SameSite=Strict limit when browsers send it.
    reply.setCookie =
        std::string(kSessionCookie) + "=" + s.token + "; Path=/; Secure; HttpOnly; SameSite=Strict";
    return reply;
}

} // namespace tarn::server
