// The running service, end to end: real TLS, real UDP, the admin socket and
// the database on disk. Every test owns a loopback address (127.0.31.N), so
// the tests run side by side with the fixed protocol ports.
#include "ServerHarness.h"

#include "Files.h"
#include "lobby/LobbyCipher.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace tarn::test;

namespace {

// Builds a lobby message from opcode characters followed by text. Each code becomes one QChar
// ahead of rest, so Msg({0x08, 0x01}) is a two-character string and Msg({0x02, 0x03}, "bob") is
// five characters long. Because tests compare decrypted text against these strings, the bytes of
// both sides must line up exactly.
QString Msg(std::initializer_list<char16_t> codes, const QString& rest = {}) {
    QString t;
    for (char16_t c : codes)
        t += QChar(c);
    return t + rest;
}

// One scripted client: its lobby socket and its cipher.
class LobbyClient {
public:
    // Holds a reference to the ServerProcess, so a client must not outlive the server it was built
    // for. The cipher is keyed from the login's key string, and the token is kept for Hello.
    LobbyClient(const ServerProcess& s, const LoginResult& login, std::string user)
        : server_(s), user_(std::move(user)) {
        cipher_.GenerateKey(QString::fromStdString(login.key));
        token_ = login.token;
    }
    // Sends the text as UTF-8 to the server's address. The default port 30022 is the lobby port;
    // the room list test passes 3758 instead, and the reply then comes back from that port.
    void Plain(const QString& text, int port = 30022) {
        peer.Send(server_.address, port, Utf8(text));
    }
    // The leading 0x06 character marks the datagram as encrypted. Next checks for the same marker
    // before decrypting.
    void Encrypted(const QString& text) {
        Plain(QString(QChar(0x06)) + cipher_.EncryptString(text));
    }
    // Sends the hello as opcode 0x05 followed by ";user;token;". For user alice with token T, the
    // text is "\x05;alice;T;". The token comes from the login this client was built with, so a
    // client built from an older login sends a stale token.
    void Hello() {
        Plain(Msg({0x05}, ";" + QString::fromStdString(user_) + ";" +
                              QString::fromStdString(token_) + ";"));
    }
    // The next lobby message, decrypted when it was encrypted.
    std::optional<QString> Next(int timeoutMs = 5000) {
        // Waits up to timeoutMs for one datagram and returns nullopt on a timeout. Every datagram
        // counts as a message, whichever server port sent it.
        auto d = peer.Recv(timeoutMs);
        if (!d)
            return std::nullopt;
        // Keeps the raw datagram so tests can check the sending port and whether the bytes on the
        // wire began with the 0x06 marker.
        last = *d;
        QString t = FromUtf8(d->data);
        if (t.startsWith(QChar(0x06))) {
            auto p = cipher_.DecryptString(t.mid(1));
            // A message that fails to decrypt comes back as a visible placeholder rather than
            // nullopt. Until therefore keeps scanning, and equality checks fail with a readable
            // value.
            return p ? *p : QString("<undecryptable>");
        }
        return t;
    }
    // Skips messages until one satisfies pred (bounded).
    std::optional<QString> Until(const std::function<bool(const QString&)>& pred) {
        // Bounded twice over: at most 64 messages, each waited for up to 5 s. Returns nullopt on
        // the first timeout or when none of the 64 matches. Messages that do not match are
        // consumed and lost.
        for (int i = 0; i < 64; ++i) {
            auto m = Next();
            if (!m)
                return std::nullopt;
            if (pred(*m))
                return m;
        }
        return std::nullopt;
    }
    // Matches on the first character only, so the payload is not checked. Empty messages are
    // skipped rather than indexed.
    std::optional<QString> UntilOp(char16_t op) {
        return Until([op](const QString& m) { return !m.isEmpty() && m[0] == QChar(op); });
    }

    // Public so tests can send raw bytes from the same socket, and therefore the same source port,
    // that the lobby session was bound to. The object server tests on port 40000 rely on this.
    UdpPeer peer;
    // The last datagram Next received. It is only overwritten, so after a timeout it still holds
    // the previous datagram.
    Datagram last;

private:
    const ServerProcess& server_;
    std::string user_;
    // Taken from the login at construction; Hello sends it.
    std::string token_;
    // Keyed once in the constructor; Encrypted and Next both use it.
    tarn::LobbyCipher cipher_;
};

// Each test gets its own temporary directory and at most one ServerProcess in it. TearDown
// requires that process to exit with code 0, so a test that leaves the service broken fails there
// too.
class ServerTest : public ::testing::Test {
protected:
    // The address 127.0.31.n must be unique per test so that tests can run side by side. The state
    // directory is "<tmp>/s", and extra flags are passed to the server unchanged.
    void StartOn(int n, std::vector<std::string> extra = {}) {
        ASSERT_TRUE(dir_.isValid());
        server_ = std::make_unique<ServerProcess>("127.0.31." + std::to_string(n),
                                                  dir_.path().toStdString() + "/s", extra);
        ASSERT_TRUE(server_->Start()) << server_->Output();
    }
    // Only a started fixture is stopped. Tests that restart the server themselves leave it running
    // for this Stop.
    void TearDown() override {
        if (server_) {
            EXPECT_EQ(server_->Stop(), 0) << server_->Output();
        }
    }
    // Runs a query on the database file and returns the first column of each row.
    std::vector<std::string> Query(const std::string& sql) {
        // Opens the live database read-only while the service keeps running. An open or prepare
        // failure yields an empty vector rather than an error, so a wrong table name shows up as a
        // mismatch in the EXPECT.
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        const std::string path = server_->stateDir + "/tarn.db";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
                while (sqlite3_step(st) == SQLITE_ROW) {
                    const unsigned char* t = sqlite3_column_text(st, 0);
                    // A NULL column becomes an empty string, so a row is never dropped and the row
                    // count still matches.
                    rows.push_back(t ? reinterpret_cast<const char*>(t) : "");
                }
            }
            sqlite3_finalize(st);
        }
        // Runs even when the open failed, because sqlite3_open_v2 can hand back a handle that
        // still needs closing.
        sqlite3_close(db);
        return rows;
    }
    // Valid only after StartOn has created the process.
    ServerProcess& S() { return *server_; }
    // A home as the relays see one: an account logged in over HTTPS from
    // 127.0.0.1 and its lobby session, bound by a hello from there.
    std::unique_ptr<LobbyClient> Home(const std::string& user) {
        // Always registers with the password "pw". The checks use EXPECT, so a failed registration
        // or hello reports and the caller goes on with the client anyway.
        const LoginResult l = Register(S(), user, "pw");
        EXPECT_EQ(l.fields.at(0), "RC:SUSS") << l.reply.body;
        auto c = std::make_unique<LobbyClient>(S(), l, user);
        c->Hello();
        // Waits for the hello answer, opcode 0x08, and skips anything the server sent before it.
        EXPECT_TRUE(c->UntilOp(0x08)) << user;
        return c;
    }

    QTemporaryDir dir_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(ServerTest, RegisterLoginHelloAndChatBetweenTwoClients) {
    StartOn(1);
    const LoginResult regA = Register(S(), "alice", "secret1", "alice@example.org");
    // Ten fields are checked before any is indexed, so a short reply fails here instead of reading
    // out of range.
    ASSERT_EQ(regA.fields.size(), 10u) << regA.reply.body;
    EXPECT_EQ(regA.fields[0], "RC:SUSS");
    const std::string a = S().address;
    // All four host fields name the test's own address, so the client is sent back to this same
    // process.
    EXPECT_EQ(regA.fields[5], "S2Ip:" + a);
    EXPECT_EQ(regA.fields[6], "CaIp:" + a);
    EXPECT_EQ(regA.fields[7], "NgtIp:" + a);
    EXPECT_EQ(regA.fields[8], "BackUpIp:" + a);
    EXPECT_EQ(regA.fields[9], "NewCap:false");
    EXPECT_EQ(regA.fields[3], "Email:alice@example.org");
    // A registration that sets no mail flags yields "010" here.
    EXPECT_EQ(regA.fields[4], "EmailSettings:010");
    ASSERT_EQ(Register(S(), "bob", "pw-of-bob").fields[0], "RC:SUSS");

    // A later login hands out a new token and pass phrase.
    const LoginResult la = LogIn(S(), "ALICE", "secret1");
    // The login used "ALICE" in upper case, so this success shows account names match without
    // regard to case.
    ASSERT_EQ(la.fields[0], "RC:SUSS") << la.reply.body;
    // Each login replaces the token. regA.token is therefore stale from here on, and the stale
    // client below uses it.
    EXPECT_NE(la.token, regA.token);
    const LoginResult lb = LogIn(S(), "bob", "pw-of-bob");
    ASSERT_EQ(lb.fields[0], "RC:SUSS");

    LobbyClient alice(S(), la, "alice"), bob(S(), lb, "bob");
    // The old token no longer opens a session.
    LobbyClient stale(S(), regA, "alice");
    // The stale hello goes out before alice's. Alice's first message must then be her own hello
    // answer.
    stale.Hello();
    alice.Hello();
    EXPECT_EQ(alice.Next(), Msg({0x08, 0x01}));
    // The hello is answered from the lobby port itself.
    EXPECT_EQ(alice.last.fromPort, 30022);
    bob.Hello();
    EXPECT_EQ(bob.Next(), Msg({0x08, 0x01}));

    // Opcode 0x02 with room 0x03 joins room 3. The echo adds 0x00 and 'm' before the name.
    alice.Plain(Msg({0x02, 0x03}, "alice"));
    EXPECT_EQ(alice.UntilOp(0x02), Msg({0x02, 0x03, 0x00, u'm'}, "alice"));
    ASSERT_TRUE(alice.UntilOp(0x03));
    // The user batch: 2 header bytes and 24 bytes per record, one per user.
    EXPECT_EQ(alice.last.data.size(), 2u + 24u * 2);
    // Both logged-in sessions are in the batch, though bob has not joined the room yet: 2 + 24 * 2
    // = 50 bytes.
    EXPECT_EQ(alice.last.data[1], '\x01');
    bob.Plain(Msg({0x02, 0x03}, "bob"));
    EXPECT_EQ(alice.UntilOp(0x02), Msg({0x02, 0x03, 0x00, u'm'}, "bob"));

    // The double space and the é must survive encryption and UTF-8 unchanged. The server prefixes
    // the sender's name and ": ".
    alice.Encrypted(Msg({0x01, 0x03}, QString::fromUtf8("hi  bob \u00e9")));
    const QString line = Msg({0x01, 0x03}, QString::fromUtf8("alice: hi  bob \u00e9"));
    EXPECT_EQ(alice.UntilOp(0x01), line);
    EXPECT_EQ(bob.UntilOp(0x01), line);

    // Private message bob -> alice arrives as operation 9, encrypted.
    bob.Encrypted(Msg({0x04}, ";bob;alice;") + QChar(0x01) + "psst" + QChar(0x01));
    // The private message keeps the 0x01 delimiters around the text, and the sender's name follows
    // the two opcode characters.
    EXPECT_EQ(alice.UntilOp(0x09), Msg({0x09, 0x01}, "bob") + QChar(0x01) + "psst" + QChar(0x01));
    EXPECT_TRUE(QString::fromStdString(alice.last.data).startsWith(QChar(0x06)));

    // Another socket cannot act for alice, even with her words.
    LobbyClient intruder(S(), la, "alice");
    // The intruder has alice's key and name but a socket that never said hello.
    intruder.Encrypted(Msg({0x01, 0x03}, "i am alice"));
    intruder.Encrypted(Msg({0x04}, ";alice;bob;") + QChar(0x01) + "fake" + QChar(0x01));
    // A PM that names someone else as sender is dropped too.
    alice.Encrypted(Msg({0x04}, ";bob;bob;") + QChar(0x01) + "forged" + QChar(0x01));
    // Bob's next chat line must be this marker, which shows the intruder's chat line did not reach
    // him first. Private messages (opcode 9) are skipped by UntilOp and are not checked here.
    alice.Encrypted(Msg({0x01, 0x03}, "marker"));
    EXPECT_EQ(bob.UntilOp(0x01), Msg({0x01, 0x03}, "alice: marker"));

    // Keep-alive, version check, game being played.
    bob.Plain(Msg({0x08}, "bob"));
    EXPECT_EQ(bob.UntilOp(0x08), Msg({0x08, 0x01}));
    // Version "0.95f" is answered with 0x11 0x02. The refusal test shows "0.95e" is too old to log
    // in.
    bob.Plain(Msg({0x11}, "0.95f"));
    EXPECT_EQ(bob.UntilOp(0x11), Msg({0x11, 0x02}));
    bob.Plain(Msg({0x0C}, "CA Main LAN Lobby"));
    // Bob's game announcement reaches alice framed by 0x01 characters, with his name after the two
    // flag characters.
    EXPECT_EQ(alice.UntilOp(0x0C),
              Msg({0x0C, 0x01, 0x01}, "bob") + QChar(0x01) + "CA Main LAN Lobby" + QChar(0x01));

    // Logout: everyone sees the user in room 4.
    alice.Plain(Msg({0x09}, "alice"));
    // After alice logs out, bob sees her move to room 4.
    EXPECT_EQ(bob.UntilOp(0x02), Msg({0x02, 0x04, 0x00, u'm'}, "alice"));
    // Admin returns the socket's answer lines; the last is "OK n", where n is the number of live
    // lobby sessions. Only bob's remains.
    const auto sessions = S().Admin("sessions");
    ASSERT_FALSE(sessions.empty());
    EXPECT_EQ(sessions.back(), "OK 1");
}

TEST_F(ServerTest, RefusedLoginsAnswerWithTheirReason) {
    StartOn(2);
    ASSERT_EQ(Register(S(), "carol", "right").fields[0], "RC:SUSS");
    // One refusal case: its label for the failure message, the call that makes the request, and
    // the exact body expected.
    struct Case {
        const char* what;
        std::function<LoginResult()> run;
        const char* body;
    };
    // Each case runs in order against the same server. The "name taken" case uses "CAROL", so the
    // duplicate check also ignores case.
    const Case cases[] = {
        // One text for both, so the answer does not tell which accounts exist.
        {"wrong password", [&] { return LogIn(S(), "carol", "wrong"); },
         "RC:Wrong username or password."},
        {"unknown user", [&] { return LogIn(S(), "nobody", "x"); },
         "RC:Wrong username or password."},
        {"name taken", [&] { return Register(S(), "CAROL", "other"); },
         "RC:Username already taken."},
        {"bad name", [&] { return Register(S(), "bad name", "x"); },
         "RC:Username can contain A to Z, a to z, 0 to 9, and _. Max 16 characters long."},
        {"too long name", [&] { return Register(S(), "abcdefghijklmnopq", "x"); },
         "RC:Username can contain A to Z, a to z, 0 to 9, and _. Max 16 characters long."},
        {"old version", [&] { return LogIn(S(), "carol", "right", "0.95e"); },
         "RC:New update require to log in"},
    };
    // Each body must match exactly, including the "RC:" prefix.
    for (const Case& c : cases)
        EXPECT_EQ(c.run().reply.body, c.body) << c.what;

    // Registration with passwords or e-mails that differ.
    auto reg = [&](const Fields& f) {
        // Posts fields straight to auth.php, so mismatched password or e-mail pairs can be sent
        // that the Register helper would not build.
        return PostMultipart(S(), "/accounts/?scriptname=auth.php", f).body;
    };
    EXPECT_EQ(reg({{"account", "dave"},
                   {"version", "0.95f"},
                   {"Password", Sha("a")},
                   {"Password2", Sha("b")},
                   {"registry", "true"}}),
              "RC:Password must match Password confirm.");
    EXPECT_EQ(reg({{"account", "dave"},
                   {"version", "0.95f"},
                   {"Password", Sha("a")},
                   {"Password2", Sha("a")},
                   {"email", "d@x.org"},
                   {"email2", "e@x.org"},
                   {"registry", "true"}}),
              "RC:Email and Email confirm must match.");
    // Neither refused registration left a row; carol is still the only user.
    EXPECT_EQ(Query("SELECT name FROM users ORDER BY id"), std::vector<std::string>{"carol"});

    // A banned account is refused; the ban is told only after the password.
    EXPECT_EQ(S().Admin("ban carol on").back(), "OK");
    // Order of checks: with the wrong password a banned account gets the generic text, so the ban
    // is revealed only to someone who knows the password.
    EXPECT_EQ(LogIn(S(), "carol", "wrong").reply.body, "RC:Wrong username or password.");
    EXPECT_EQ(LogIn(S(), "carol", "right").reply.body, "RC:This account is banned.");
}

TEST_F(ServerTest, AccountScriptsChangeTheDatabase) {
    StartOn(3);
    const LoginResult r = Register(S(), "erin", "pw1", "erin@example.org");
    ASSERT_EQ(r.fields[0], "RC:SUSS");
    const std::string cookie = r.reply.cookie;
    // The session cookie is named TARNSESSION and carries the same token the login fields hand
    // out.
    ASSERT_EQ(cookie, "TARNSESSION=" + r.token);
    EXPECT_EQ(r.reply.setCookie, cookie + "; Path=/; Secure; HttpOnly; SameSite=Strict");
    // Every script answer is plain UTF-8 text.
    EXPECT_EQ(r.reply.contentType, "text/plain; charset=utf-8");
    const std::string acc = "/accounts/?scriptname=";

    // Scripts that change an account need the session cookie of that account.
    EXPECT_EQ(PostMultipart(S(), acc + "mailsettings.php",
                            {{"PassReset", "no"}, {"EnableEvents", "yes"}, {"account", "erin"}})
                  .body,
              "Not logged in.");
    // Fields absent from the post keep their stored value. Here all three are given: events yes,
    // reset no, news yes.
    EXPECT_EQ(PostMultipart(S(), acc + "mailsettings.php",
                            {{"PassReset", "no"},
                             {"EnableNewsletters", "yes"},
                             {"EnableEvents", "yes"},
                             {"account", "erin"}},
                            cookie)
                  .body,
              "Successfully saved your email settings.");
    // The concatenation order is events, reset, news, so the three flags above read "101".
    EXPECT_EQ(Query("SELECT mail_events || mail_reset || mail_news FROM users"),
              std::vector<std::string>{"101"});
    // A field left out keeps its value.
    PostMultipart(S(), acc + "mailsettings.php", {{"PassReset", "yes"}, {"account", "erin"}},
                  cookie);
    // Only PassReset was sent ("yes"), so reset flips to 1 while events and news keep their
    // values: "111".
    EXPECT_EQ(Query("SELECT mail_events || mail_reset || mail_news FROM users"),
              std::vector<std::string>{"111"});

    // A mismatched pair is refused before the password is asked for; this request carries no
    // CurrentPW at all.
    EXPECT_EQ(PostMultipart(S(), acc + "EditAccount.php",
                            {{"ChangeUsername", ""},
                             {"ChangeEMail", "new@example.org"},
                             {"ChangeEMailAgain", "other@example.org"},
                             {"account", "erin"}},
                            cookie)
                  .body,
              "Email and Email confirm must match.");
    // The e-mail changes only with the current password, and only to a
    // plain address.
    const Fields newMail{{"ChangeUsername", ""},
                         {"ChangeEMail", "new@example.org"},
                         {"ChangeEMailAgain", "new@example.org"},
                         {"account", "erin"}};
    // Copies the fields and appends the hashed current password, leaving newMail untouched for the
    // later requests.
    auto withPw = [&](Fields f, const std::string& pw) {
        f.emplace_back("CurrentPW", Sha(pw));
        return f;
    };
    EXPECT_EQ(PostMultipart(S(), acc + "EditAccount.php", newMail, cookie).body,
              "Your current password is required to change the email address.");
    EXPECT_EQ(PostMultipart(S(), acc + "EditAccount.php", withPw(newMail, "bad"), cookie).body,
              "Current password is wrong.");
    // The right password without the cookie is still refused, so the password does not stand in
    // for a session.
    EXPECT_EQ(PostMultipart(S(), acc + "EditAccount.php", withPw(newMail, "pw1")).body,
              "Not logged in.");
    const std::string markup = "<script>x</script>@example.org";
    // Markup in the address is refused even with the right password and a valid session.
    EXPECT_EQ(PostMultipart(S(), acc + "EditAccount.php",
                            withPw({{"ChangeEMail", markup},
                                    {"ChangeEMailAgain", markup},
                                    {"account", "erin"}},
                                   "pw1"),
                            cookie)
                  .body,
              "Invalid email address.");
    EXPECT_EQ(PostMultipart(S(), acc + "EditAccount.php", withPw(newMail, "pw1"), cookie).body,
              "Account information updated successfully.");
    // The stored address is the last accepted one; the refused attempts above changed nothing.
    EXPECT_EQ(Query("SELECT email FROM users"), std::vector<std::string>{"new@example.org"});

    EXPECT_EQ(PostMultipart(S(), acc + "changepw.php",
                            {{"CurrentPW", Sha("bad")},
                             {"NewPW", Sha("pw2")},
                             {"NewPWagain", Sha("pw2")},
                             {"account", "erin"}},
                            cookie)
                  .body,
              "Current password is wrong.");
    // After this change, every session of the account ends, including the one in cookie.
    EXPECT_EQ(PostMultipart(S(), acc + "changepw.php",
                            {{"CurrentPW", Sha("pw1")},
                             {"NewPW", Sha("pw2")},
                             {"NewPWagain", Sha("pw2")},
                             {"account", "erin"}},
                            cookie)
                  .body,
              "Password changed successfully.");
    // The change ended every session of the account, this one too.
    EXPECT_EQ(PostMultipart(S(), acc + "mailsettings.php", {{"PassReset", "no"}, {"account", "erin"}},
                            cookie)
                  .body,
              "Not logged in.");
    EXPECT_EQ(LogIn(S(), "erin", "pw1").reply.body, "RC:Wrong username or password.");
    const LoginResult again = LogIn(S(), "erin", "pw2");
    ASSERT_EQ(again.fields[0], "RC:SUSS");
    // The flags set through mailsettings.php survived the password change and come back at login.
    EXPECT_EQ(again.fields[4], "EmailSettings:111");
    // A fresh cookie is needed, since the password change voided the old one.
    const std::string cookie2 = again.reply.cookie;

    EXPECT_EQ(PostMultipart(S(), acc + "getgolden.php",
                            {{"username", "erin"}, {"email", "donor@example.org"}}, cookie2)
                  .body,
              "Your golden name request was received successfully.");
    EXPECT_EQ(
        PostMultipart(S(), "/forms/?scriptname=feedback.php", {{"feedback", "nice"}}, cookie2).body,
        "Thank you, your feedback was received successfully.");
    EXPECT_EQ(
        PostMultipart(S(), "/forms/?scriptname=report.php",
                      {{"report", ""}, {"userreported", "Reporting: bob"}, {"reason", "Cheating"}},
                      cookie2)
            .body,
        "Your report was received successfully.");
    // Each form wrote one row tagged with the logged-in user. For the report, the "Reporting: "
    // prefix is gone from the stored name.
    EXPECT_EQ(Query("SELECT user || '/' || email FROM golden"),
              std::vector<std::string>{"erin/donor@example.org"});
    EXPECT_EQ(Query("SELECT user || '/' || text FROM feedback"),
              std::vector<std::string>{"erin/nice"});
    EXPECT_EQ(Query("SELECT reporter || '/' || reported || '/' || reason FROM reports"),
              std::vector<std::string>{"erin/bob/Cheating"});

    // Password reset, URL-encoded.
    EXPECT_EQ(
        PostUrlEncoded(S(), acc + "PWreset.php", {{"account", "erin"}, {"email", "x@y.z"}}).body,
        "Account and email address do not match our records.");
    EXPECT_EQ(PostUrlEncoded(S(), acc + "PWreset.php",
                             {{"account", "erin"}, {"email", "NEW@example.org"}})
                  .body,
              "A password reset link has been sent to your email address.");
    EXPECT_EQ(Query("SELECT email FROM password_resets"),
              std::vector<std::string>{"NEW@example.org"});

    // VIP list.
    Register(S(), "frank", "f");
    EXPECT_EQ(S().Admin("vip frank on").back(), "OK");
    EXPECT_EQ(S().Admin("vip erin on").back(), "OK");
    // The VIP list needs no cookie and answers a GET.
    const WebReply vip = GetHttps(S(), acc + "viplist.php");
    EXPECT_EQ(vip.status, 200);
    // Names are joined with CRLF and no trailing separator. Erin comes first though frank was
    // marked first.
    EXPECT_EQ(vip.body, "erin\r\nfrank");

    // Oversized bodies are refused, and the service keeps going.
    EXPECT_EQ(PostMultipart(S(), "/forms/?scriptname=feedback.php",
                            {{"feedback", std::string(200 * 1024, 'x')}}, cookie2)
                  .status,
              413);
    // An unknown script name gets 404, and that check comes before any session check.
    EXPECT_EQ(PostMultipart(S(), acc + "nosuch.php", {{"account", "erin"}}).status, 404);
    // The scripts answer POST only; the VIP list is also fetched with GET.
    EXPECT_EQ(GetHttps(S(), acc + "changepw.php").status, 405);
    EXPECT_EQ(GetHttps(S(), "/forms/?scriptname=feedback.php").status, 405);
    // After the 413, 404 and 405 answers, a login still works.
    EXPECT_EQ(LogIn(S(), "erin", "pw2").fields[0], "RC:SUSS");
}

TEST_F(ServerTest, RelaysLearnAndBroadcastAndAnswerPings) {
    StartOn(4);
    // Two lobby sessions at 127.0.0.1 make it a home with room for the
    // clients below.
    auto home1 = Home("relay1"), home2 = Home("relay2");
    // Each relay port is run with fresh sockets, so MACs learnt on one port do not carry over to
    // the next.
    for (int port : {30122, 30123, 30322}) {
        UdpPeer c1, c2, c3;
        const std::string a = S().address;
        // The MACs are built with an explicit length of 6 because they contain zero bytes, which a
        // plain C string would cut short.
        const std::string mac1("\x00\x04\x1f\x00\x00\x01", 6), mac2("\x00\x04\x1f\x00\x00\x02", 6);
        const std::string bcast(6, '\xff');
        // An Ethernet-style frame: 6 bytes destination, 6 bytes source and 2 bytes type ahead of
        // the tag. The 14-byte header is why replies are compared from substr(14).
        auto frame = [](const std::string& dst, const std::string& src, const std::string& tag) {
            return dst + src + std::string("\x08\x00", 2) + tag;
        };
        const std::string f1 = frame(bcast, std::string(mac1.data(), 6), "hello-from-1");
        // c3 announces itself first, so it is already known when c2's broadcast arrives, and it
        // receives that broadcast.
        c3.Send(a, port, frame(bcast, std::string("\x00\x04\x1f\x00\x00\x03", 6), "c3-joins"));
        c2.Send(a, port, frame(bcast, std::string(mac2.data(), 6), "c2-joins"));
        ASSERT_EQ(c3.Recv()->data.substr(14), "c2-joins") << port;
        c1.Send(a, port, f1);
        auto at2 = c2.Recv(), at3 = c3.Recv();
        ASSERT_TRUE(at2 && at3);
        // A broadcast is forwarded byte for byte to every other known endpoint, and the sender
        // gets no copy.
        EXPECT_EQ(at2->data, f1) << "broadcast forwarded unchanged";
        EXPECT_EQ(at3->data, f1);
        EXPECT_EQ(at2->fromPort, port);

        // Unicast to the learnt MAC reaches c1 only: c3's next frame is the marker.
        const std::string uni =
            frame(std::string(mac1.data(), 6), std::string(mac2.data(), 6), "to-1");
        // The unicast names mac1, which the relay learnt from c1's broadcast above.
        c2.Send(a, port, uni);
        EXPECT_EQ(c1.Recv()->data, uni);
        c1.Send(a, port, frame(bcast, std::string(mac1.data(), 6), "marker"));
        // c3's next frame being the marker proves the unicast was not copied to c3.
        EXPECT_EQ(c3.Recv()->data.substr(14), "marker");
        EXPECT_EQ(c2.Recv()->data.substr(14), "marker");

        // Ping, and short datagrams that are not frames.
        UdpPeer pinger;
        // A one-byte 0x08 is a ping, answered with the single byte 0x12 to the sender only.
        pinger.Send(a, port, "\x08");
        auto pong = pinger.Recv();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->data, "\x12");
        // "short" is 5 bytes, less than the 14-byte header, so it is dropped. c2's next frame is
        // "after".
        c1.Send(a, port, "short");
        c1.Send(a, port, frame(bcast, std::string(mac1.data(), 6), "after"));
        EXPECT_EQ(c2.Recv()->data.substr(14), "after");

        // An address without a lobby session gets nothing: no ping answer,
        // no copies of its frames, and the MAC of c1 stays c1's.
        UdpPeer stranger("127.0.0.77");
        // The stranger's address has no lobby session: its ping, its new MAC and its claim on mac1
        // must all be ignored.
        stranger.Send(a, port, "\x08");
        stranger.Send(a, port, frame(bcast, std::string("\x00\x04\x1f\x00\x00\x07", 6), "x"));
        stranger.Send(a, port, frame(bcast, std::string(mac1.data(), 6), "stolen"));
        c2.Send(a, port, frame(std::string(mac1.data(), 6), std::string(mac2.data(), 6), "to-1b"));
        // The unicast to mac1 still reaches c1, so the stranger's claim moved nothing.
        EXPECT_EQ(c1.Recv()->data.substr(14), "to-1b");
        // A 300 ms wait for anything arriving at the stranger, including a ping answer.
        EXPECT_FALSE(stranger.Recv(300)) << port;
        // A second endpoint of the home that claims c1's MAC diverts nothing.
        c3.Send(a, port, frame(bcast, std::string(mac1.data(), 6), "claim"));
        // c3 sits at the same address as the home, yet its claim on mac1 still leaves c1 as the
        // owner.
        c2.Send(a, port, frame(std::string(mac1.data(), 6), std::string(mac2.data(), 6), "to-1c"));
        EXPECT_EQ(c1.Recv()->data.substr(14), "to-1c");
        auto atC3 = c3.Recv(300);
        // c3 may receive other frames here; it fails only if the unicast meant for c1 reached it.
        EXPECT_FALSE(atC3 && atC3->data.substr(14) == "to-1c") << port;
    }
}

TEST_F(ServerTest, DnsAnswersTheLobbyHostOnly) {
    // The relay and login tests use the default lobby host; this one sets its own name for the
    // responder to answer.
    StartOn(5, {"--lobby-host", "lobby.example.test"});
    // Answers go only to addresses that logged in.
    UdpPeer stranger("127.0.0.78");
    ASSERT_EQ(Register(S(), "dnsuser", "pw").fields.at(0), "RC:SUSS");
    UdpPeer q;
    // Builds a DNS query: a big-endian id, 10 header bytes, the name as length-prefixed labels,
    // then a zero byte and 4 bytes of type and class.
    auto query = [](const std::string& name, std::uint16_t id) {
        std::string d;
        d.push_back(static_cast<char>(id >> 8));
        d.push_back(static_cast<char>(id & 0xFF));
        d += std::string("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
        std::size_t start = 0;
        // Each pass emits one label. For "LOBBY.example.test" the output is 5 "LOBBY", 7
        // "example", 4 "test". The last label ends at name.size(), start becomes size + 1 and the
        // loop stops.
        while (start <= name.size()) {
            auto dot = name.find('.', start);
            if (dot == std::string::npos)
                dot = name.size();
            d.push_back(static_cast<char>(dot - start));
            d += name.substr(start, dot - start);
            start = dot + 1;
        }
        // The zero byte closes the name after the last label.
        d.push_back('\0');
        d += std::string("\x00\x01\x00\x01", 4);
        return d;
    };
    // The upper-case query checks that the name matches without regard to case.
    const std::string q1 = query("LOBBY.example.test", 0x1234);
    q.Send(S().address, S().dnsPort, q1);
    auto a1 = q.Recv();
    ASSERT_TRUE(a1);
    // The answer echoes the id 0x1234 and the question exactly as asked, from offset 12, case
    // included. A single record follows that points back to the name at offset 12.
    const std::string expected =
        std::string("\x12\x34\x85\x00\x00\x01\x00\x01\x00\x00\x00\x00", 12) + q1.substr(12) +
        std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04"
                    "\x7f\x00\x1f\x05",
                    16);
    EXPECT_EQ(a1->data, expected);
    q.Send(S().address, S().dnsPort, query("other.example.test", 7));
    auto a2 = q.Recv();
    ASSERT_TRUE(a2);
    // The low four bits of byte 3 are the response code.
    EXPECT_EQ(static_cast<std::uint8_t>(a2->data[3]) & 0x0F, 3) << "NXDOMAIN";
    // Byte 7 is the low byte of the answer count.
    EXPECT_EQ(a2->data[7], '\0') << "no answer";
    stranger.Send(S().address, S().dnsPort, q1);
    // The same query from an address with no login gets no reply within 500 ms.
    EXPECT_FALSE(stranger.Recv(500)) << "an address without a login is not answered";
    // A burst of queries from one address gets a few answers.
    int answered = 0;
    // Fifty queries go out back to back from one address.
    for (int i = 0; i < 50; ++i)
        q.Send(S().address, S().dnsPort, query("lobby.example.test", static_cast<std::uint16_t>(i)));
    // Counts replies until 300 ms pass with none arriving.
    while (q.Recv(300))
        ++answered;
    EXPECT_LE(answered, 10);
}

TEST_F(ServerTest, RestartKeepsAccountsAndCertificate) {
    StartOn(6);
    ASSERT_EQ(Register(S(), "gina", "pw").fields[0], "RC:SUSS");
    // The certificate must be read before the first stop so the bytes can be compared after the
    // restart.
    QFile cert(QString::fromStdString(S().stateDir + "/cert.pem"));
    ASSERT_TRUE(cert.open(QIODevice::ReadOnly));
    const QByteArray before = cert.readAll();
    cert.close();
    ASSERT_EQ(S().Stop(), 0) << S().Output();
    // A clean stop is logged with the word "stopped".
    EXPECT_NE(S().Output().find("stopped"), std::string::npos);
    ASSERT_TRUE(S().Start()) << S().Output();
    EXPECT_EQ(LogIn(S(), "gina", "pw").fields[0], "RC:SUSS");
    EXPECT_EQ(LogIn(S(), "gina", "nope").reply.body, "RC:Wrong username or password.");
    ASSERT_TRUE(cert.open(QIODevice::ReadOnly));
    // The restart reused the certificate on disk instead of making a new one.
    EXPECT_EQ(cert.readAll(), before);
    // The stored password is a salted slow hash, never the client's hash.
    const auto stored = Query("SELECT hex(pw_key) FROM users");
    ASSERT_EQ(stored.size(), 1u);
    // The stored key is 32 bytes, shown as 64 hex digits.
    EXPECT_EQ(stored[0].size(), 64u);
    // No row stores the client-side hash of "pw" as its key.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM users WHERE pw_key = '" + Sha("pw") + "'")[0], "0");
}

TEST_F(ServerTest, AdminCommandsRoomListAndObjectServer) {
    StartOn(7);
    const LoginResult l = Register(S(), "hank", "pw");
    ASSERT_EQ(l.fields[0], "RC:SUSS");
    LobbyClient hank(S(), l, "hank");
    hank.Hello();
    // Next rather than UntilOp, so the hello answer must be the very first message.
    ASSERT_EQ(hank.Next(), Msg({0x08, 0x01}));

    EXPECT_EQ(S().Admin("notify * Server restarts soon").back(), "OK");
    // Notify with "*" reaches every session as opcode 0x06 0x01 followed by the text.
    EXPECT_EQ(hank.UntilOp(0x06), Msg({0x06, 0x01}, "Server restarts soon"));
    struct Case {
        const char* command;
        // Each case pairs an admin command with the one decrypted lobby message it must produce.
        QString expected; // decrypted
    };
    const Case cases[] = {
        {"chatban hank", Msg({0x0B, 0x03})},
        {"chatunban hank", Msg({0x0B, 0x04})},
        {"capture hank off", Msg({0x0B, 0x01})},
        {"capture hank on", Msg({0x0B, 0x02})},
        {"capture hank pause", Msg({0x0B, 0x09})},
        {"address hank 5 10.1.2.3", Msg({0x14, 0x05}, "10.1.2.3")},
        {"servertag hank TAG1", Msg({0x0B, 0x05}, "  TAG1")},
    };
    // Next, not Until, is used, so each command must produce exactly one message before the next
    // command runs. Each must arrive encrypted.
    for (const Case& c : cases) {
        EXPECT_EQ(S().Admin(c.command).back(), "OK") << c.command;
        auto m = hank.Next();
        EXPECT_EQ(m, c.expected) << c.command;
        EXPECT_TRUE(QString::fromStdString(hank.last.data).startsWith(QChar(0x06))) << c.command;
    }
    EXPECT_EQ(S().Admin("reauth hank").back(), "OK");
    // Reauth sends opcode 7 to hank.
    EXPECT_EQ(hank.Next(), Msg({0x07, 0x01}));
    EXPECT_EQ(S().Admin("tick hank 5").back(), "OK");
    EXPECT_EQ(hank.Next(), Msg({0x0D, 0x01, 0x01, 0x05}));
    // Slot 5 was accepted above; slot 7 is refused.
    EXPECT_EQ(S().Admin("address hank 7 10.1.2.3").back().substr(0, 3), "ERR");
    EXPECT_EQ(S().Admin("notify nobody hi").back().substr(0, 3), "ERR");
    // Unknown users and unknown commands get a reply starting with "ERR".
    EXPECT_EQ(S().Admin("frobnicate").back().substr(0, 3), "ERR");

    // Room list: one operation-10 datagram per hosted room.
    EXPECT_EQ(S().Admin("room-add S3: Tourney|4|16|no|All|Frostfire|0102").back(), "OK");
    EXPECT_EQ(S().Admin("room-add Casual|1|8|yes|None|Crossroads|05").back(), "OK");
    // Room fields are pipe-separated, and the last one is hex turned into raw bytes: "0102" is
    // sent as 0x01 0x02. "3B", which is the ';' byte the reply uses between fields, is refused.
    EXPECT_EQ(S().Admin("room-add Bad|1|8|yes|None|Map|3B").back().substr(0, 3), "ERR");
    // Room list requests go to port 3758 from hank's lobby socket.
    hank.Plain(Msg({0x0A}), 3758);
    auto r1 = hank.peer.Recv(), r2 = hank.peer.Recv();
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(r1->fromPort, 3758);
    // One datagram per room, in the order the rooms were added; the hex field appears as raw
    // bytes.
    EXPECT_EQ(r1->data, std::string("\x0A\x01;S3: Tourney;4;16;no;All;Frostfire;\x01\x02;"));
    EXPECT_EQ(r2->data, std::string("\x0A\x01;Casual;1;8;yes;None;Crossroads;\x05;"));

    // Object server: profile, my clans, friend invitation.
    EXPECT_EQ(S().Admin("rank hank 7").back(), "OK");
    EXPECT_EQ(S().Admin("clan-create Night Owls|NO|hank|2").back().substr(0, 2), "OK");
    // The object server listens on port 40000. Opcode 0x01 followed by a name asks for that user's
    // profile.
    hank.peer.Send(S().address, 40000, std::string("\x01hank"));
    // The rank change reaches hank first as a user state; skip to the answer.
    auto prof = hank.Until([&](const QString&) { return hank.last.fromPort == 40000; });
    // The predicate ignores the text and waits for a datagram from port 40000, skipping lobby
    // messages.
    ASSERT_TRUE(prof);
    EXPECT_EQ(hank.last.fromPort, 40000);
    // The profile is a fixed 453 bytes.
    ASSERT_EQ(hank.last.data.size(), 453u);
    // The third byte is 7, the rank set above.
    EXPECT_EQ(hank.last.data.substr(0, 3), std::string("\x01\x00\x07", 3));
    // At offset 2 + 271 the clan name is stored with a length prefix: 0x0a is 10, the length of
    // "Night Owls".
    EXPECT_EQ(hank.last.data.substr(2 + 271, 11), std::string("\x0aNight Owls", 11));

    // The request is opcode 0x05 0x09, a length byte, the login token, then zero padding to 43
    // bytes.
    std::string clans("\x05\x09", 2);
    clans.push_back(static_cast<char>(l.token.size()));
    clans += l.token;
    clans.resize(43, '\0');
    hank.peer.Send(S().address, 40000, clans);
    auto my = hank.peer.Recv();
    ASSERT_TRUE(my);
    // The reply is 74 bytes and zero everywhere except the three flags set below.
    std::string expected(74, '\0');
    expected[0] = 0x05;
    expected[1] = 0x09;
    expected[2 + 24] = 1;     // game 2: in a clan
    expected[2 + 24 + 4] = 1; // clan id 1
    expected[2 + 24 + 8] = 1; // leader
    EXPECT_EQ(my->data, expected);

    const LoginResult li = Register(S(), "ivy", "pw");
    LobbyClient ivy(S(), li, "ivy");
    ivy.Hello();
    ASSERT_EQ(ivy.Next(), Msg({0x08, 0x01}));
    // Opcode 0x12 followed by a name, sent to the object server, invites that user as a friend.
    hank.peer.Send(S().address, 40000, std::string("\x12ivy"));
    EXPECT_EQ(ivy.UntilOp(0x13), Msg({0x13, u'F'}, "hank"));
    ivy.Plain(Msg({0x14, u'F', u'F'}, "hank"));
    // Accepting notifies both sides; each side sees the other's name.
    EXPECT_EQ(ivy.UntilOp(0x15), Msg({0x15, u'F', u'F'}, ";hank"));
    EXPECT_EQ(hank.UntilOp(0x15), Msg({0x15, u'F', u'F'}, ";ivy"));
    // One accepted invitation makes two rows.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM friends"), std::vector<std::string>{"2"});
    // Clan invitation over the lobby, accepted.
    hank.Plain(Msg({0x13, u'C'}, "ivy"));
    EXPECT_EQ(ivy.UntilOp(0x13), Msg({0x13, u'C'}, ";Night Owls;hank;"));
    ivy.Plain(Msg({0x14, u'C', u'C'}, "Night Owls"));
    EXPECT_EQ(ivy.UntilOp(0x15), Msg({0x15, u'C', u'C'}, ";Night Owls"));
    // The two members are hank, who created the clan, and ivy.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM clan_members"), std::vector<std::string>{"2"});
    // An accept without an invitation does nothing.
    ivy.Plain(Msg({0x14, u'F', u'F'}, "hank"));
    // The keepalive answer must be ivy's next message, so the unmatched accept sent her nothing.
    ivy.Plain(Msg({0x08}, "ivy"));
    EXPECT_EQ(ivy.Next(), Msg({0x08, 0x01}));
}

TEST_F(ServerTest, HostileDatagramsLeaveTheServiceWorking) {
    StartOn(8);
    const LoginResult l = Register(S(), "jack", "pw");
    LobbyClient jack(S(), l, "jack");
    UdpPeer junk;
    // Short, empty-field, oversized, non-UTF-8 and undecodable samples go to every UDP port, the
    // DNS port included. Jack has a login but no session yet.
    const std::string samples[] = {
        std::string(1, '\x06'),        "\x06!!!notbase64",          "\x06QUJD",
        std::string("\x05;jack;bad;"), std::string("\x05;;;"),      std::string(1, '\x05'),
        std::string(8000, '\x01'),     std::string("\xff\xfe\xfd"), std::string("\x02\x03jack"),
        std::string("\x20", 1)};
    for (int port : {30022, 3758, 40000, 30122, 30123, 30322, S().dnsPort})
        for (const std::string& d : samples)
            junk.Send(S().address, port, d);
    jack.Hello();
    // After all that, the hello still gets the normal answer as its first message.
    EXPECT_EQ(jack.Next(), Msg({0x08, 0x01}));
    // Two payloads marked encrypted that do not decrypt to a valid message, then a join to room 9,
    // which does not exist.
    jack.Plain(QString(QChar(0x06)) + "AAAA");
    jack.Plain(QString(QChar(0x06)) + QString(24, 'A'));
    jack.Plain(Msg({0x02, 0x09}, "jack")); // no such room
    jack.Plain(Msg({0x08}, "jack"));
    // The keepalive answer is the next message, so none of the three lines above produced a reply
    // to jack.
    EXPECT_EQ(jack.Next(), Msg({0x08, 0x01}));
    // A burst of chat lines gets the sender muted (command 3) before all pass.
    jack.Plain(Msg({0x02, 0x03}, "jack"));
    // Twelve encrypted chat lines go out back to back after joining room 3.
    for (int i = 0; i < 12; ++i)
        jack.Encrypted(Msg({0x01, 0x03}, "spam " + QString::number(i)));
    int lines = 0;
    // Counts chat lines (0x01) seen before the first 0x0B message. The join echo and user batch
    // are skipped as well.
    auto mute = jack.Until([&](const QString& m) {
        lines += m.startsWith(QChar(0x01));
        return m.startsWith(QChar(0x0B));
    });
    // The mute is 0x0B 0x03, the same message the chatban admin command sends.
    EXPECT_EQ(mute, Msg({0x0B, 0x03}));
    EXPECT_LT(lines, 12);
    // Logins still work afterwards.
    EXPECT_EQ(LogIn(S(), "jack", "pw").fields[0], "RC:SUSS");
}

TEST_F(ServerTest, ExpiredSessionEndsAtTheReauthentication) {
    StartOn(9);
    const LoginResult l = Register(S(), "kate", "pw");
    LobbyClient kate(S(), l, "kate");
    kate.Hello();
    ASSERT_EQ(kate.Next(), Msg({0x08, 0x01}));
    // Expire makes the server send opcode 7 to kate.
    EXPECT_EQ(S().Admin("expire kate").back(), "OK");
    EXPECT_EQ(kate.Next(), Msg({0x07, 0x01}));
    // The client's answer to operation 7.
    kate.Plain(Msg({0x05, 0x01, 0x60, u'W'}, ";kate;" + QString::fromStdString(l.token) + ";"));
    // The answer 0x05 0x01 ends the session, and the sessions count drops to 0.
    EXPECT_EQ(kate.Next(), Msg({0x05, 0x01}));
    EXPECT_EQ(S().Admin("sessions").back(), "OK 0");
    // The old token cannot open a new session either.
    kate.Hello();
    // The old token's hello and a keepalive both go out, and neither is answered.
    kate.Plain(Msg({0x08}, "kate"));
    const LoginResult again = LogIn(S(), "kate", "pw");
    LobbyClient fresh(S(), again, "kate");
    fresh.Hello();
    EXPECT_EQ(fresh.Next(), Msg({0x08, 0x01}));
    // The fresh session works, while kate's socket received nothing at all in 200 ms.
    EXPECT_FALSE(kate.peer.Recv(200)) << "nothing reached the expired socket";
}

TEST_F(ServerTest, PlainHttpServesTheMainWebHostFiles) {
    QTemporaryDir out;
    const std::string endpoints = out.path().toStdString() + "/Endpoints.txt";
    // The server writes its endpoints to this file at start.
    StartOn(10, {"--write-endpoints", endpoints});
    QFile f(QString::fromStdString(endpoints));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const std::string a = S().address;
    // The web ports are fixed: HTTPS on 18443 and plain HTTP on 18080.
    EXPECT_TRUE(text.contains(QString::fromStdString("WebHost=" + a + ":18443\n")));
    EXPECT_TRUE(text.contains(QString::fromStdString("MainWebHost=" + a + ":18080\n")));
    EXPECT_TRUE(text.contains("LobbyHost=lobby.tarn.test\n"));
    // Off port 53 the client is told the responder's port too.
    EXPECT_TRUE(text.contains(
        QString::fromStdString("DnsServer=" + a + ":" + std::to_string(S().dnsPort) + "\n")));

    const WebReply zip = GetHttp(S(), "/PCSX2/usbmaps.zip");
    EXPECT_EQ(zip.status, 200);
    EXPECT_TRUE(
        text.contains(QString::fromStdString("UsbMapsMd5=" + tarn::server::Md5Hex(zip.body))));
    // The body starts with the ZIP local-header signature.
    EXPECT_EQ(zip.body.substr(0, 4), "PK\x03\x04");

    for (const char* game : {"SOCOM3", "SOCOMCA"})
        for (const char* file : tarn::server::kRunFileNames) {
            const WebReply r = GetHttp(S(), std::string("/") + game + "/RUN/" + file);
            EXPECT_EQ(r.status, 200) << game << file;
            // Every run file of both games is served with the same bytes MapPackFile produces.
            EXPECT_EQ(r.body, tarn::server::MapPackFile(game, file));
        }
    EXPECT_EQ(GetHttp(S(), "/SOCOM3/RUN/NOSUCH.ZAR").status, 404);

    // Pipe-separated fields: name, two numbers and a date.
    EXPECT_EQ(S().Admin("mapstat Sandstorm|66|90|12/5/2026").back(), "OK");
    const WebReply pack = GetHttp(S(), "/map_statistics.pack");
    EXPECT_EQ(pack.status, 200);
    EXPECT_EQ(pack.body.substr(0, 4), std::string("\x04\x00\x00\x00", 4));
    // The row is a length byte 9 with "Sandstorm", the numbers as single bytes (0x42 is 66, 0x5a
    // is 90), then a four-byte field holding 9, the length of the 9-character date that follows.
    const std::string row = std::string("\x09Sandstorm\x42\x5a\x00\x00\x00\x09", 16) + "12/5/2026";
    EXPECT_NE(pack.body.find(row), std::string::npos);

    for (const char* path :
         {"/update.txt", "/TARN.exe", "/donate.php", "/AdHocSetupGuide.php", "/"}) {
        // Each fixed path answers 200 with a non-empty body.
        const WebReply r = GetHttp(S(), path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_FALSE(r.body.empty()) << path;
    }
}

TEST_F(ServerTest, TestSwitchDelaysTheVipListAndAdminHelpListsTheCommands) {
    // This flag holds the VIP list answer for the given number of milliseconds.
    StartOn(11, {"--delay-viplist-ms", "800"});
    // The help line names every admin command in one fixed order, so any added or renamed command
    // changes it.
    EXPECT_EQ(S().Admin("help").back(),
              "OK notify chatban chatunban capture address reauth expire servertag removemac "
              "adapters adapter tick room-add room-del vip ban rank mapstat clan-create sessions");
    Register(S(), "gina", "g");
    EXPECT_EQ(S().Admin("vip gina on").back(), "OK");
    QElapsedTimer timer;
    timer.start();
    const WebReply vip = GetHttps(S(), "/accounts/?scriptname=viplist.php");
    // The answer took at least the configured 800 ms.
    EXPECT_GE(timer.elapsed(), 800);
    EXPECT_EQ(vip.status, 200);
    EXPECT_EQ(vip.body, "gina");
}

TEST(ServerCommandLine, HelpAndBadFlags) {
    struct Case {
        QStringList args;
        int exitCode;
        const char* text;
    };
    // Argument errors exit with 2 and --help exits with 0; the text must appear in the merged
    // output.
    const Case cases[] = {
        {{"--help"}, 0, "admin.sock"},
        {{"--bogus"}, 2, "unknown argument: --bogus"},
        {{"--web-port", "x", "--state", "/tmp"}, 2, "--web-port needs a port number"},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(TARN_SERVER_BIN), c.args);
        // No server keeps running here, so each process must exit by itself within 20 s.
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.text;
        EXPECT_TRUE(p.readAll().contains(c.text)) << c.text;
    }
}

} // namespace

// ---- The service under attack ----
// Each test plays an attacker against the running process the way the
// service was probed: forged source addresses (other loopback addresses,
// which the service cannot tell from forged ones), floods of connections
// and requests. Every loop is bounded and takes seconds.

namespace {

// The VmRSS of a process in KiB, -1 when unknown.
long RssKiB(qint64 pid) {
    // Reads /proc, so this works only on Linux and returns -1 elsewhere or for a process that is
    // gone.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A line like "VmRSS:   12345 kB" yields 12345: the text after "VmRSS:" is trimmed, then cut
    // at the first space.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// A TCP connection from a given local address; -1 when it cannot connect.
int ConnectFrom(const std::string& from, const std::string& to, int port) {
    // The socket is blocking, so connect waits for the handshake.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &a.sin_addr);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, to.c_str(), &b.sin_addr);
    // Binding first makes the server see the given loopback address as the source. Any failure
    // closes the socket and returns -1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}

// A broadcast frame with the source MAC ending in macByte and size payload bytes. Broadcast(1,
// 8000) is 14 + 8000 = 8014 bytes.
std::string Broadcast(int macByte, std::size_t size) {
    return std::string(6, '\xff') + std::string("\x00\x04\x1f\x00\x00", 5) +
           static_cast<char>(macByte) + std::string("\x08\x00", 2) + std::string(size, 'b');
}

// Bytes that reach the peers within a short quiet period.
std::size_t Drain(std::vector<UdpPeer*> peers, int quietMs = 300) {
    // Drains each peer in turn until it has been silent for quietMs, so the call takes at least
    // quietMs per peer.
    std::size_t bytes = 0;
    for (UdpPeer* p : peers)
        while (auto d = p->Recv(quietMs))
            bytes += d->data.size();
    return bytes;
}

} // namespace

TEST_F(ServerTest, AttackForgedRelaySendersAreNotAmplified) {
    // Three homes, each with a game socket on port 30123, whose first broadcast teaches the relay
    // its MAC.
    StartOn(21);
    // Three homes on the CA relay, each with its game socket registered.
    std::vector<std::unique_ptr<LobbyClient>> homes;
    std::vector<std::unique_ptr<UdpPeer>> games;
    std::vector<UdpPeer*> all;
    for (int i = 0; i < 3; ++i) {
        homes.push_back(Home("home" + std::to_string(i)));
        games.push_back(std::make_unique<UdpPeer>());
        games.back()->Send(S().address, 30123, Broadcast(i + 1, 10));
        all.push_back(games.back().get());
    }
    // Drops the announcements so the counts below start from zero.
    Drain(all);

    // 1000 senders without a lobby session, each with an 8 KB broadcast:
    // before, every one of them was copied to every known client (1023x).
    std::size_t in = 0;
    for (int i = 0; i < 1000; ++i) {
        UdpPeer forged("127.2." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250));
        const std::string f = Broadcast(100 + i % 100, 8000);
        // Total input is 1000 × 8014 = 8,014,000 bytes.
        forged.Send(S().address, 30123, f);
        in += f.size();
    }
    const std::size_t out = Drain(all);
    const double ratio = static_cast<double>(out) / static_cast<double>(in);
    std::printf("forged senders: %zu bytes in, %zu bytes out (%.4f out per byte in)\n", in, out,
                ratio);
    // Stores the ratio in the test report alongside the printed line.
    RecordProperty("forged_out_per_in", std::to_string(ratio));
    // Any forwarded byte at all from these senders fails the test.
    EXPECT_EQ(out, 0u);

    // A logged-in home that floods broadcasts is held to its budget: 200
    // frames of 8 KB to two other homes would be 3.2 MB out.
    QElapsedTimer clock;
    clock.start();
    in = 0;
    // 200 frames of 8014 bytes from a home that holds a session.
    for (int i = 0; i < 200; ++i) {
        const std::string f = Broadcast(1, 8000);
        games[0]->Send(S().address, 30123, f);
        in += f.size();
    }
    const std::size_t flooded = Drain({games[1].get(), games[2].get()});
    const double seconds = clock.elapsed() / 1000.0;
    std::printf("a home's flood: %zu bytes in, %zu bytes out in %.1f s (%.2f out per byte in)\n",
                in, flooded, seconds, static_cast<double>(flooded) / static_cast<double>(in));
    // The allowance is 512 KiB plus 256 KiB per second of the run, plus one second. A 1.5 s run
    // allows 524,288 + 655,360 = 1,179,648 bytes.
    EXPECT_LE(flooded, 512u * 1024 + static_cast<std::size_t>(256 * 1024 * (seconds + 1)));
    // Some frames must still get through; the limit caps the home, it does not block it.
    EXPECT_GT(flooded, 0u);
}

TEST_F(ServerTest, AttackAForgedHelloIsRefused) {
    StartOn(22);
    const LoginResult l = Register(S(), "victim", "pw");
    ASSERT_EQ(l.fields.at(0), "RC:SUSS");
    // The token's owner logged in from 127.0.0.1; a hello from elsewhere
    // binds nothing and is not answered.
    UdpPeer forged("127.0.0.55");
    forged.Send(S().address, 30022, "\x05;victim;" + l.token + ";");
    EXPECT_FALSE(forged.Recv(500));
    // The forged hello created no session.
    EXPECT_EQ(S().Admin("sessions").back(), "OK 0");
    // Room joins from there get no user list either.
    for (int i = 0; i < 10; ++i)
        forged.Send(S().address, 30022, "\x02\x03");
    // Ten room joins from the same socket get no user list within 300 ms.
    EXPECT_FALSE(forged.Recv(300));
    LobbyClient real(S(), l, "victim");
    real.Hello();
    // The owner's own hello still binds the session.
    EXPECT_TRUE(real.UntilOp(0x08));
    EXPECT_EQ(S().Admin("sessions").back(), "OK 1");
}

TEST_F(ServerTest, AttackIdleAndSlowConnectionsDoNotDelayALogin) {
    StartOn(23);
    ASSERT_EQ(Register(S(), "patient", "pw").fields.at(0), "RC:SUSS");
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    // Raises the soft limit to at most 8192, without going past the hard limit.
    r.rlim_cur = std::min<rlim_t>(r.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &r);
    // 1050 connections plus the test's other descriptors need about 1200.
    if (r.rlim_cur < 1200)
        GTEST_SKIP() << "too few file descriptors for 1000 connections";
    // 1000 idle connections and 50 that send one header byte now and then,
    // all from 127.0.0.2, to both web ports.
    std::vector<int> fds;
    // Odd i goes to the HTTPS port and even i to plain HTTP, all from 127.0.0.2.
    for (int i = 0; i < 1000; ++i)
        if (int fd = ConnectFrom("127.0.0.2", S().address, i % 2 ? S().webPort : S().httpPort);
            fd >= 0)
            fds.push_back(fd);
    std::vector<int> slow;
    for (int i = 0; i < 50; ++i)
        if (int fd = ConnectFrom("127.0.0.2", S().address, i % 2 ? S().webPort : S().httpPort);
            fd >= 0)
            slow.push_back(fd);
    // At least 900 of the 1000 must connect for the test to mean anything.
    EXPECT_GE(fds.size(), 900u);
    // Each slow connection sends "G" twice. MSG_NOSIGNAL keeps a closed connection from raising
    // SIGPIPE in the test.
    for (int round = 0; round < 2; ++round)
        for (int fd : slow)
            ::send(fd, "G", 1, MSG_NOSIGNAL);

    QElapsedTimer clock;
    clock.start();
    const LoginResult l = LogIn(S(), "patient", "pw");
    const qint64 ms = clock.elapsed();
    std::printf("login beside 1050 hostile connections: %lld ms\n", static_cast<long long>(ms));
    EXPECT_EQ(l.fields.at(0), "RC:SUSS");
    // The login must finish within 2 s alongside all those connections.
    EXPECT_LT(ms, 2000);
    // Plain HTTP still answers too.
    EXPECT_EQ(GetHttp(S(), "/update.txt").status, 200);
    for (int fd : fds)
        ::close(fd);
    for (int fd : slow)
        ::close(fd);
}

TEST_F(ServerTest, AttackHalfAMillionHeadersAreRefusedAndMemoryStaysFlat) {
    StartOn(24);
    const long before = RssKiB(S().pid());
    ASSERT_GT(before, 0);
    const int fd = ConnectFrom("127.0.0.1", S().address, S().httpPort);
    ASSERT_GE(fd, 0);
    std::string request = "GET / HTTP/1.1\r\nHost: x\r\n";
    std::size_t sent = 0;
    bool refused = false;
    std::string header;
    // Each header line is 93 to 98 bytes, so 500000 of them come to about 48 MB. The loop stops at
    // the first failed send.
    for (int i = 0; i < 500000 && !refused; ++i) {
        header += "X-Flood-" + std::to_string(i) + ": " + std::string(80, 'v') + "\r\n";
        // Headers go out in chunks of just over 64 KiB, plus one final chunk for the last header;
        // the first chunk also carries the request line.
        if (header.size() > 64 * 1024 || i == 499999) {
            const std::string chunk = request + header;
            // Clearing request keeps the request line to the first chunk only.
            request.clear();
            header.clear();
            if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0)
                refused = true;
            else
                sent += chunk.size();
        }
    }
    char buf[256] = {};
    pollfd p{fd, POLLIN, 0};
    std::string answer;
    // Waits up to 5 s for an answer and reads at most 255 bytes.
    if (::poll(&p, 1, 5000) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
        if (n > 0)
            answer.assign(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const long after = RssKiB(S().pid());
    std::printf("500000 headers: %zu bytes taken before the refusal, RSS %ld -> %ld KiB\n", sent,
                before, after);
    // Passes when the server answered 431 or the server made a send fail.
    EXPECT_TRUE(answer.rfind("HTTP/1.1 431", 0) == 0 || refused) << answer;
    // RSS may grow by less than 10 MiB (10 × 1024 KiB).
    EXPECT_LT(after - before, 10 * 1024);
    // The service still serves "/" afterwards.
    EXPECT_EQ(GetHttp(S(), "/").status, 200);
}

TEST_F(ServerTest, AttackPasswordGuessesAreRefusedAfterAFew) {
    StartOn(25);
    ASSERT_EQ(Register(S(), "target", "right").fields.at(0), "RC:SUSS");
    // Guesses at one account: ten are answered, then the account waits.
    std::vector<std::string> answers;
    // 61 wrong guesses at one account from one address.
    for (int i = 0; i < 61; ++i)
        answers.push_back(LogIn(S(), "target", "guess" + std::to_string(i)).reply.body);
    // answers[9] is the tenth guess and still gets the generic text; the eleventh, answers[10], is
    // told to wait.
    EXPECT_EQ(answers[9], "RC:Wrong username or password.");
    EXPECT_EQ(answers[10], std::string("RC:") + "Too many failed logins. Please wait a few "
                                                "minutes and try again.");
    EXPECT_EQ(answers[60], answers[10]) << "the 61st guess in a minute";
    // While it waits, even the right password is not looked at.
    EXPECT_EQ(LogIn(S(), "target", "right").reply.body, answers[10]);
    // Names tried at random count against the address: after 30 failures
    // in all it waits too, and the refusal is the same for known and
    // unknown names.
    std::string last;
    // Counting only the ten guesses that were checked, 10 + 25 = 35 failures from this address,
    // past the 30 named above.
    for (int i = 0; i < 25; ++i)
        last = LogIn(S(), "nobody" + std::to_string(i), "x").reply.body;
    // Unknown names get the very same wait text as the known account.
    EXPECT_EQ(last, answers[10]);
}

TEST_F(ServerTest, AttackTokensEndWithABanAPasswordChangeOrTheirIdleTime) {
    // Tokens idle for more than 3 s expire.
    StartOn(26, {"--token-idle", "3"});
    // A ban: the lobby asks for a new login, the old token's hello is told
    // "session expired", and the cookie opens nothing.
    const LoginResult l = Register(S(), "rogue", "pw");
    LobbyClient c(S(), l, "rogue");
    c.Hello();
    ASSERT_TRUE(c.UntilOp(0x08));
    EXPECT_EQ(S().Admin("ban rogue on").back(), "OK");
    // The ban makes the server send opcode 7 to the live session.
    EXPECT_TRUE(c.UntilOp(0x07)) << "asked to authenticate again";
    c.Hello();
    // The old token's hello is answered with opcode 5.
    EXPECT_TRUE(c.UntilOp(0x05)) << "session expired";
    EXPECT_EQ(PostMultipart(S(), "/forms/?scriptname=feedback.php", {{"feedback", "hi"}},
                            l.reply.cookie)
                  .body,
              "Not logged in.");
    // The ban left no session.
    EXPECT_EQ(S().Admin("sessions").back(), "OK 0");

    // A password change: the token that changed it is void as well.
    const LoginResult m = Register(S(), "mover", "old");
    LobbyClient d(S(), m, "mover");
    d.Hello();
    ASSERT_TRUE(d.UntilOp(0x08));
    // The change is made with the same token that the lobby session uses.
    ASSERT_EQ(PostMultipart(S(), "/accounts/?scriptname=changepw.php",
                            {{"CurrentPW", Sha("old")},
                             {"NewPW", Sha("new")},
                             {"NewPWagain", Sha("new")},
                             {"account", "mover"}},
                            m.reply.cookie)
                  .body,
              "Password changed successfully.");
    // That session is asked to log in again as well.
    EXPECT_TRUE(d.UntilOp(0x07));
    d.Hello();
    EXPECT_TRUE(d.UntilOp(0x05));

    // A token left unused past its idle time.
    const LoginResult n = Register(S(), "sleepy", "pw");
    // Four seconds without use, past the 3 s idle time.
    QThread::msleep(4000);
    EXPECT_EQ(PostMultipart(S(), "/forms/?scriptname=feedback.php", {{"feedback", "hi"}},
                            n.reply.cookie)
                  .body,
              "Not logged in.");
}

TEST_F(ServerTest, AttackFeedbackNeedsASessionAndHasAQuota) {
    StartOn(27);
    // Feedback without a cookie is refused before any quota counts.
    EXPECT_EQ(PostMultipart(S(), "/forms/?scriptname=feedback.php", {{"feedback", "anon"}}).body,
              "Not logged in.");
    const LoginResult l = Register(S(), "chatty", "pw");
    std::vector<std::string> answers;
    // Eight posts of 4000 characters each with a valid session.
    for (int i = 0; i < 8; ++i)
        answers.push_back(PostMultipart(S(), "/forms/?scriptname=feedback.php",
                                        {{"feedback", std::string(4000, 'f')}}, l.reply.cookie)
                              .body);
    // The fifth post, answers[4], is still accepted; the sixth is refused.
    EXPECT_EQ(answers[4], "Thank you, your feedback was received successfully.");
    EXPECT_EQ(answers[5], "Too many requests. Please try again later.");
    // Refused posts are not stored, so exactly five rows exist.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM feedback"), std::vector<std::string>{"5"});
}

TEST(ServerStateFolder, AnOpenFolderIsClosedAndAForeignOneRefused) {
    QTemporaryDir dir;
    const std::string state = dir.path().toStdString() + "/state";
    // The folder starts out with mode 0755.
    ASSERT_EQ(::mkdir(state.c_str(), 0755), 0);
    {
        // This scoped server is destroyed before the second one is built.
        ServerProcess s("127.0.31.28", state);
        ASSERT_TRUE(s.Start()) << s.Output();
        struct stat st {};
        ASSERT_EQ(::stat(state.c_str(), &st), 0);
        // After start, the folder has mode 0700.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat((state + "/tarn.db").c_str(), &st), 0);
        // The database file has no group or other permission bits.
        EXPECT_EQ(st.st_mode & 0077, 0u);
        ASSERT_EQ(::stat((state + "/key.pem").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u);
        EXPECT_EQ(s.Stop(), 0);
        // The server logs the old mode and the new one.
        EXPECT_NE(s.Output().find("had mode 0755; set to 0700"), std::string::npos) << s.Output();
    }
    // Changing the owner needs root; otherwise the test stops here.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the folder to another user needs root";
    // Gives the folder to uid and gid 65534.
    ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
    ServerProcess s("127.0.31.28", state);
    EXPECT_FALSE(s.Start());
    // A folder owned by someone else makes Start fail with this message.
    EXPECT_NE(s.Output().find("belongs to another user"), std::string::npos) << s.Output();
    ::chown(state.c_str(), 0, 0);
}
