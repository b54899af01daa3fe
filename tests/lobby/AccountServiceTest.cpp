// The account service's forms, the login reply reader and the HTTPS clients
// against a scripted peer on a loopback address.
#include "lobby/AccountService.h"
#include "AccountTestPeer.h"
#include "common/ErrorLog.h"
#include "lobby/Endpoints.h"
#include "lobby/HTTPmodule.h"
#include "lobby/LobbyCipher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tarn;
using tarn::test::AccountTestPeer;
using tarn::test::PeerReply;
using tarn::test::PeerRequest;

namespace {

using Fields = QList<std::pair<QString, QString>>;

// Turns fields into name and value pairs, keeping their order, so whole forms compare with one
// EXPECT_EQ.
Fields pairs(const TFormFields& f) {
    Fields out;
    for (const TFormField& x : f)
        out.append({x.Name, x.Value});
    return out;
}

// Runs the event loop until the request reports (bounded).
THttpResult await(TAccountRequest* req) {
    // Stays default-constructed if no report comes before the time-out.
    THttpResult result;
    bool done = false;
    QEventLoop loop;
    // The loop is the connection's context, so the connection ends when the loop is destroyed on
    // return.
    QObject::connect(req, &TAccountRequest::finished, &loop, [&](const THttpResult& r) {
        result = r;
        done = true;
        loop.quit();
    });
    // A 20-second cap: if finished never comes, exec returns, done stays false and the EXPECT
    // below fails the test instead of hanging it.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    EXPECT_TRUE(done) << "no report";
    return result;
}

// Runs events until the condition holds, at most ms milliseconds.
bool spinUntil(const std::function<bool()>& condition, int ms = 15000) {
    // Events are handled in waits of at most 50 ms; the final check makes the result reflect the
    // condition itself, not the time-out.
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

QHostAddress loopback(int n) {
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

} // namespace

// ---- Forms ----

TEST(AccountForm, TheThreeVariantsCarryTheirFieldsInOrder) {
    // Fields shared by all three variants; they form the head that every login form starts with.
    TLoginFormInput base;
    base.Account = QStringLiteral("Rex_1");
    base.ConsoleMacList = {QStringLiteral("00041F-12AB34"), QStringLiteral("00041F-000001")};
    base.AuthCode = QStringLiteral("abc%2B%3D");
    // ConfigParms puts a CR LF after each console MAC, e.g. two MACs give "A\r\nB\r\n"; the auth
    // code goes through unchanged, with its percent escapes kept as text.
    const Fields head = {
        {"account", "Rex_1"},
        {"version", "0.95f"},
        {"platformVer", " "},
        {"uport", ""},
        {"ConfigParms", "00041F-12AB34\r\n00041F-000001\r\n"},
        {"AuthCode", "abc%2B%3D"},
    };

    // With a saved hash the stored hash is sent as Password as it is, and the typed password is
    // ignored.
    TLoginFormInput saved = base;
    saved.Kind = TLoginFormKind::SavedHash;
    saved.SavedHash = QStringLiteral("f00d");
    saved.Password = QStringLiteral("ignored");

    // Both passwords are hashed separately and sent even when they differ, as are the two e-mail
    // boxes; registry becomes "true".
    TLoginFormInput reg = base;
    reg.Kind = TLoginFormKind::Registering;
    reg.Password = QStringLiteral("secret");
    reg.PasswordAgain = QStringLiteral("secreT");
    reg.Email = QStringLiteral("a@b.c");
    reg.EmailAgain = QStringLiteral("a@b.d");

    TLoginFormInput plain = base;
    plain.Kind = TLoginFormKind::Plain;
    plain.Password = QStringLiteral("secret");

    const struct {
        const char* what;
        TLoginFormInput in;
        Fields tail;
    } cases[] = {
        {"saved hash", saved, {{"Password", "f00d"}, {"registry", "false"}}},
        {"registering",
         reg,
         {{"Password", PasswordHash("secret")},
          {"Password2", PasswordHash("secreT")},
          {"email", "a@b.c"},
          {"email2", "a@b.d"},
          {"registry", "true"}}},
        {"plain", plain, {{"Password", PasswordHash("secret")}, {"registry", "false"}}},
    };
    // Each variant is the common head followed by its own tail, in that order.
    for (const auto& c : cases)
        EXPECT_EQ(pairs(BuildLoginForm(c.in)), head + c.tail) << c.what;

    // With no consoles ConfigParms is an empty value, not a lone CR LF.
    TLoginFormInput none = plain;
    none.ConsoleMacList.clear();
    EXPECT_EQ(BuildLoginForm(none).at(4).Value, QString()); // no console: empty, no CR LF
}

// Multipart: names have quote, CR and LF percent-encoded, values are UTF-8 ("ë" is C3 AB), an
// empty value leaves an empty line, and the closing boundary ends with "--" and CR LF.
TEST(AccountForm, MultipartAndUrlEncodedBodiesAreExact) {
    const TFormFields fields = {{QStringLiteral("account"), QStringLiteral("Zoë")},
                                {QStringLiteral("uport"), QString()},
                                {QStringLiteral("a\"b\r\n"), QStringLiteral("x")}};
    EXPECT_EQ(EncodeMultipartForm(fields, "BND"),
              QByteArray("--BND\r\nContent-Disposition: form-data; name=\"account\"\r\n\r\n"
                         "Zo\xC3\xAB\r\n"
                         "--BND\r\nContent-Disposition: form-data; name=\"uport\"\r\n\r\n\r\n"
                         "--BND\r\nContent-Disposition: form-data; name=\"a%22b%0D%0A\"\r\n\r\n"
                         "x\r\n"
                         "--BND--\r\n"));
    EXPECT_EQ(MultipartContentType("BND"), QByteArray("multipart/form-data; boundary=BND"));

    // URL-encoded: each entry splits at its first "=", space becomes %20 and "&", "=" and "@" are
    // escaped; "novalue" gets an empty value, "x==" gives the value "=" as %3D, and no entries
    // give an empty body.
    const struct {
        QStringList vars;
        QByteArray body;
    } cases[] = {
        {{"account=Rex", "email=a b&c=d@e.f"}, "account=Rex&email=a%20b%26c%3Dd%40e.f"},
        {{"name=é", "novalue", "x=="}, "name=%C3%A9&novalue=&x=%3D"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeUrlEncodedForm(c.vars), c.body) << c.body.constData();
}

// ---- The login reply ----

TEST(AccountReply, OutcomeFollowsTheRcRuleAndTheFilter) {
    // HasRC needs a field named exactly "RC", case-sensitive, before a ":"; without it the outcome
    // is the whole body with ";" as line breaks and outer spaces gone. The outcome drops control
    // characters and anything above 0x7F ("Zoë€" gives "Zo") but keeps 0x7F.
    const struct {
        QString body;
        bool hasRC;
        QString outcome;
        int fields;
    } cases[] = {
        {"", false, "", 1},
        {"RC:SUSS;tok;key", true, "SUSS", 3},
        {"Wrong password", false, "Wrong password", 1},
        {" Account;is banned; ", false, "Account\nis banned", 3},
        {"RC:Bad\x01 pass\x7Fword\t!", true, "Bad pass\x7Fword!", 1},
        {"RC:Fine", true, "Fine", 1},
        // "RC" anywhere counts; the outcome is still the value of field 0.
        {"X:first;RC:SUSS", true, "first", 2},
        {"RC", false, "RC", 1},     // no ":" -> no name
        {"RC:a:b", true, "a:b", 1}, // value after the first ":"
        {"rc:SUSS", false, "rc:SUSS", 1},
        {QString::fromUtf8("RC:Zo\xC3\xAB\xE2\x82\xAC"), true, "Zo", 1},
    };
    for (const auto& c : cases) {
        const TLoginReply r = ReadLoginReply(c.body);
        EXPECT_EQ(r.HasRC, c.hasRC) << c.body.toStdString();
        EXPECT_EQ(r.Outcome, c.outcome) << c.body.toStdString();
        EXPECT_EQ(r.count(), c.fields) << c.body.toStdString();
    }

    // value(i) is the text after the first ":" of field i; a field without ":", the empty field
    // after the trailing ";", and indexes out of range, negative included, give an empty string.
    const TLoginReply r = ReadLoginReply("RC:SUSS;Ssid:T0k;Key:k:ey;novalue;");
    EXPECT_EQ(r.value(1), "T0k");
    EXPECT_EQ(r.value(2), "k:ey");
    EXPECT_EQ(r.value(3), "");
    EXPECT_EQ(r.value(4), "");
    EXPECT_EQ(r.value(99), "");
    EXPECT_EQ(r.value(-1), "");
}

// The reader has no limit on fields or size: 20000 extra fields give 20001, and a 3 MiB body keeps
// its full outcome.
TEST(AccountReply, BodiesOfAnyShapeAreRead) {
    QString many = QStringLiteral("RC:SUSS");
    for (int i = 0; i < 20000; ++i)
        many += QStringLiteral(";f%1:v").arg(i);
    EXPECT_EQ(ReadLoginReply(many).count(), 20001);

    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 37 + 11);
    const TLoginReply b = ReadLoginReply(BodyText("RC:" + binary));
    EXPECT_TRUE(b.HasRC);
    // Whatever the bytes, the outcome keeps only characters from 0x20 to 0x7F.
    for (QChar c : b.Outcome)
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() <= 0x7F);

    const QString big(3 * 1024 * 1024, QLatin1Char('x'));
    EXPECT_EQ(ReadLoginReply(big).Outcome.size(), big.size());
}

TEST(AccountReply, NameLinesAndFallbackBase) {
    // Lines split at LF or CR LF, and empty lines are dropped.
    EXPECT_EQ(ParseNameLines("Ann\r\nBob\n\r\nCy"), (QStringList{"Ann", "Bob", "Cy"}));
    EXPECT_EQ(ParseNameLines(""), QStringList());
    EXPECT_EQ(FallbackWebBaseURL("10.1.2.3"), "https://10.1.2.3:94");
}

// ---- Transport ----

TEST(AccountTransport, CannotConnectCoversRefusedAndHostNotFound) {
    // Only a refused connection and an unknown host count as can't-connect and get "(12029)" in
    // the text; every text ends with the message passed in.
    const struct {
        QNetworkReply::NetworkError code;
        bool cannotConnect;
    } cases[] = {
        {QNetworkReply::ConnectionRefusedError, true},
        {QNetworkReply::HostNotFoundError, true},
        {QNetworkReply::TimeoutError, false},
        {QNetworkReply::RemoteHostClosedError, false},
        {QNetworkReply::SslHandshakeFailedError, false},
        {QNetworkReply::OperationCanceledError, false},
    };
    for (const auto& c : cases) {
        const TTransportError e = TransportError(c.code, "port 12029 msg");
        EXPECT_EQ(e.CannotConnect, c.cannotConnect) << c.code;
        EXPECT_EQ(e.Text.contains("(12029)"), c.cannotConnect) << c.code;
        EXPECT_TRUE(e.Text.endsWith("port 12029 msg"));
    }
}

// The peer answers 500, yet the client returns status and body as an answer; the request carries
// the client's user-agent, a multipart type with a generated boundary, and the fields in order.
TEST(AccountTransport, FormPostCarriesTheClientSettingsAndAnyStatusIsAnAnswer) {
    AccountTestPeer peer;
    ASSERT_TRUE(peer.listen(loopback(41)));
    peer.replyWith("RC:nope", 500);
    TAccountHttpClient client;
    const THttpResult r =
        await(client.PostForm(QUrl(peer.baseUrl() + kAuthScriptPath),
                              {{QStringLiteral("account"), QStringLiteral("Rex")},
                               {QStringLiteral("version"), QStringLiteral("0.95f")}}));
    EXPECT_EQ(r.Status, 500);
    EXPECT_EQ(r.Body, "RC:nope");
    ASSERT_EQ(peer.requests().size(), 1);
    const PeerRequest& req = peer.requests().front();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/accounts/?scriptname=auth.php");
    EXPECT_EQ(req.headers.value("user-agent"), "WIN32 TARNClient Version 0.95f");
    EXPECT_TRUE(req.headers.value("content-type").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(req.formFields(), (Fields{{"account", "Rex"}, {"version", "0.95f"}}));
}

// Endpoints() is shared state, so Restore puts the table back when the test leaves, even after a
// failed ASSERT.
TEST(AccountTransport, APinnedCertificateIsRequiredWhenTheEndpointsNameOne) {
    AccountTestPeer peer;
    ASSERT_TRUE(peer.listen(loopback(48)));
    const TEndpoints saved = Endpoints();
    struct Restore {
        TEndpoints saved;
        ~Restore() { Endpoints() = saved; }
    } restore{saved};
    // A fresh client each time: the pin is checked at the TLS handshake,
    // and the table is read once at start-up in the program.
    auto post = [&] {
        TAccountHttpClient client;
        return await(client.PostForm(QUrl(peer.baseUrl() + kAuthScriptPath),
                                     {{QStringLiteral("account"), QStringLiteral("Rex")}}));
    };
    struct Case {
        const char* what;
        QString line; // the Endpoints.txt line
        bool answered;
    };
    const QString right = AccountTestPeer::certificateSha256();
    QString withColons;
    // Builds the same digest as lower-case pairs joined by ":", e.g. "AB12" gives "ab:12".
    for (int i = 0; i < right.size(); i += 2)
        withColons += (i ? QStringLiteral(":") : QString()) + right.mid(i, 2).toLower();
    // The pin matches regardless of case and colons; a wrong 64-character digest refuses the peer,
    // and a value that is not a digest is ignored, so any certificate is accepted.
    const Case cases[] = {
        {"no pin: any certificate", QString(), true},
        {"the peer's certificate", QStringLiteral("WebCertSha256=") + right, true},
        {"colons and lower case", QStringLiteral("WebCertSha256=") + withColons, true},
        {"another certificate", QStringLiteral("WebCertSha256=") + QString(64, QLatin1Char('A')),
         false},
        {"not a digest: ignored", QStringLiteral("WebCertSha256=abc"), true},
    };
    for (const Case& c : cases) {
        // Each case starts from the saved table, so the previous case's line does not carry over.
        Endpoints() = saved;
        ApplyEndpointsText(Endpoints(), c.line);
        const qsizetype before = peer.requests().size();
        const THttpResult r = post();
        EXPECT_EQ(r.answered(), c.answered) << c.what;
        // A refused certificate gets no request data at all.
        EXPECT_EQ(peer.requests().size() - before, c.answered ? 1 : 0) << c.what;
    }
}

// The 302 sets a cookie and points to /second; the client follows it and sends the cookie there,
// and GetSync returns only the final reply.
TEST(AccountTransport, CookiesAreKeptAndRedirectsFollowed) {
    AccountTestPeer peer;
    ASSERT_TRUE(peer.listen(loopback(42)));
    peer.setHandler([](const PeerRequest& req) {
        PeerReply r;
        if (req.target.startsWith("/first")) {
            r.status = 302;
            r.extraHeaders = "Set-Cookie: sid=abc; Path=/\r\nLocation: /second\r\n";
        } else {
            r.body = "cookie=" + req.headers.value("cookie");
        }
        return r;
    });
    TAccountHttpClient client;
    const THttpResult r = client.GetSync(QUrl(peer.baseUrl() + "/first"));
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body, "cookie=sid=abc");
    // Qt may send the first request again when the peer closed the kept
    // connection under it; the redirect target is asked exactly once.
    const auto requests = peer.requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const PeerRequest& q) { return q.target.startsWith("/second"); }),
              1);
    EXPECT_TRUE(requests.back().target.startsWith("/second"));
}

// Failures are never answers: refused, hang-up, an oversized body and a time-out each leave
// answered() false, and only the refused connection counts as can't-connect.
TEST(AccountTransport, FailuresAreReported) {
    const QHostAddress addr = loopback(43);
    TAccountHttpClient client;

    // Nobody listens: the can't-connect case.
    const quint16 closed = tarn::test::UnusedLoopbackPort(addr);
    // The port comes from UnusedLoopbackPort, so the connection is refused.
    THttpResult r =
        await(client.PostForm(QUrl(QStringLiteral("https://127.0.0.43:%1/x").arg(closed)), {}));
    EXPECT_FALSE(r.answered());
    EXPECT_TRUE(r.Error.CannotConnect);

    AccountTestPeer peer;
    ASSERT_TRUE(peer.listen(addr));

    // The peer hangs up without a reply: a failure, but not can't-connect.
    peer.setHandler([](const PeerRequest&) {
        PeerReply p;
        p.closeWithoutReply = true;
        return p;
    });
    r = await(client.PostForm(QUrl(peer.baseUrl() + "/x"), {}));
    EXPECT_FALSE(r.answered());
    EXPECT_FALSE(r.Error.CannotConnect);
    EXPECT_FALSE(r.Error.Text.isEmpty());

    // A body over the cap is cut off.
    client.setBodyCap(1000);
    // The cap is inclusive: 5000 bytes over a cap of 1000 fail with an empty body, while exactly
    // 1000 are returned.
    peer.replyWith(QByteArray(5000, 'a'));
    r = await(client.PostForm(QUrl(peer.baseUrl() + "/x"), {}));
    EXPECT_FALSE(r.answered());
    EXPECT_TRUE(r.Body.isEmpty());
    peer.replyWith(QByteArray(1000, 'a'));
    r = await(client.PostForm(QUrl(peer.baseUrl() + "/x"), {}));
    EXPECT_EQ(r.Body.size(), 1000);

    // No answer within the time-out: the synchronous wait gives up.
    client.setTimeoutMs(300);
    peer.setHandler([](const PeerRequest&) {
        PeerReply p;
        p.hold = true;
        return p;
    });
    // The peer holds the request, so GetSync gives up after the 300 ms time-out set above.
    r = client.GetSync(QUrl(peer.baseUrl() + "/viplist"));
    EXPECT_FALSE(r.answered());
    EXPECT_FALSE(r.Error.CannotConnect);
}

// Destroying the client while a request is held ends it without emitting finished.
TEST(AccountTransport, ClosingTheClientEndsPendingRequestsSilently) {
    AccountTestPeer peer;
    ASSERT_TRUE(peer.listen(loopback(47)));
    peer.setHandler([](const PeerRequest&) {
        PeerReply p;
        p.hold = true;
        return p;
    });
    auto client = std::make_unique<TAccountHttpClient>();
    bool reported = false;
    QObject::connect(client->PostForm(QUrl(peer.baseUrl() + "/x"), {}), &TAccountRequest::finished,
                     [&](const THttpResult&) { reported = true; });
    // Waits until the peer has the request, so the client is reset while the request is pending
    // and not before it is sent.
    ASSERT_TRUE(spinUntil([&] { return peer.requests().size() == 1; }));
    client.reset();
    // The condition is never true, so this only handles events for 100 ms, giving any late report
    // the chance to arrive.
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(reported);
}

// PostAccountForm hands its callback the body decoded as UTF-8 text and a failed flag; the loop
// ends in the callback, with the same 20-second cap as await.
TEST(AccountTransport, SharedFormPostGivesTheBodyAsText) {
    AccountTestPeer peer;
    ASSERT_TRUE(peer.listen(loopback(44)));
    peer.replyWith("Thank you \xE2\x9C\x93");
    TAccountHttpClient client;
    QString text;
    bool failed = true;
    QEventLoop loop;
    PostAccountForm(client, peer.baseUrl(), "/forms/?scriptname=feedback.php",
                    {{QStringLiteral("account"), QStringLiteral("Rex")}},
                    [&](const QString& t, bool f) {
                        text = t;
                        failed = f;
                        loop.quit();
                    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(failed);
    EXPECT_EQ(text, QString::fromUtf8("Thank you \xE2\x9C\x93"));
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(peer.requests()[0].target, "/forms/?scriptname=feedback.php");
    EXPECT_EQ(peer.requests()[0].formFields(), (Fields{{"account", "Rex"}}));
}

// ---- THttpsModule.HTTPsPost ----

TEST(HttpsModule, PostsUrlEncodedAndEmptiesTheScratchList) {
    // HTTPsPost sends a URL-encoded body with its own user-agent and accept headers, returns the
    // body in response, and leaves its post data list empty afterwards.
    AccountTestPeer peer;
    ASSERT_TRUE(peer.listen(loopback(45)));
    peer.replyWith("Mail sent");
    THttpsModule module;
    QString response;
    EXPECT_TRUE(module.HTTPsPost(peer.baseUrl() + kPasswordResetScriptPath,
                                 {"account=Rex", "email=r x@y.z"}, response));
    EXPECT_EQ(response, "Mail sent");
    EXPECT_TRUE(module.postData().isEmpty());
    ASSERT_EQ(peer.requests().size(), 1);
    const PeerRequest& req = peer.requests().front();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/accounts/?scriptname=PWreset.php");
    EXPECT_EQ(req.body, "account=Rex&email=r%20x%40y.z");
    EXPECT_EQ(req.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(req.headers.value("user-agent"), "TARNClient Version 0.95f");
    EXPECT_EQ(req.headers.value("accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
}

// An HTTP error status and a refused connection both return false, empty a stale response and add
// exactly one error-log line with the given prefix; the log is shared, so it is cleared for each
// case.
TEST(HttpsModule, ErrorsGoToTheErrorLogAndLeaveTheResponseEmpty) {
    const QHostAddress addr = loopback(46);
    AccountTestPeer peer;
    ASSERT_TRUE(peer.listen(addr));
    peer.replyWith("Not here", 404);
    const QString refused =
        QStringLiteral("https://127.0.0.46:%1/x").arg(tarn::test::UnusedLoopbackPort(addr));

    const struct {
        const char* what;
        QString url;
        const char* logStart;
    } cases[] = {
        {"HTTP status", peer.baseUrl() + "/x", "EHttpProtocolError HTTP 404"},
        {"no connection", refused, "ENetworkError "},
    };
    for (const auto& c : cases) {
        ErrorLog().clear();
        THttpsModule module;
        QString response = QStringLiteral("stale");
        EXPECT_FALSE(module.HTTPsPost(c.url, {"account=Rex"}, response)) << c.what;
        EXPECT_TRUE(response.isEmpty()) << c.what;
        EXPECT_TRUE(module.postData().isEmpty()) << c.what;
        ASSERT_EQ(ErrorLog().size(), 1) << c.what;
        EXPECT_TRUE(ErrorLog().front().startsWith(c.logStart)) << ErrorLog().front().toStdString();
    }
}
