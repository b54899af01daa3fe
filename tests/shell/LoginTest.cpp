// The login as the program assembles it: the gate, its flow and the main
// window, wired to the settings store, the update window and the HTTPS module
// as start-up wires them. Input checks, the login request and its reply,
// transport failures with the fallback base, abort, automatic login, the
// password reset and the first-login steps; against a scripted HTTPS peer
// and, where it is built, against tarn-server, each on its own loopback
// address.
#include "AccountTestPeer.h"
#include "common/ErrorLog.h"
#include "common/ServerAddresses.h"
#include "community/LoginGate.h"
#include "community/mainUI.h"
#include "gui/Dialogs.h"
#include "gui/Registry.h"
#include "lobby/Endpoints.h"
#include "lobby/HTTPmodule.h"
#include "lobby/LobbyCipher.h"
#include "shell/AutoUpdate.h"
#include "shell/ClientSettings.h"
#include "shell/StartUp.h"
#include "shell/Styles.h"

#ifdef TARN_WITH_SERVER
#include "ServerHarness.h"
#endif

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>

#include <functional>
#include <memory>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace tarn;
using tarn::test::AccountTestPeer;
using tarn::test::PeerReply;
using tarn::test::PeerRequest;

namespace {

using Fields = QList<std::pair<QString, QString>>;

// Runs the event loop until the condition holds or ms milliseconds pass, so network replies and
// timers are handled while waiting; returns false on timeout.
bool waitFor(const std::function<bool()>& condition, int ms = 15000) {
    return QTest::qWaitFor(condition, ms);
}

// Returns the first value with that name; "<absent>" lets a test tell a missing field from an
// empty one.
QString field(const Fields& fields, const QString& name) {
    for (const auto& [n, v] : fields) {
        if (n == name)
            return v;
    }
    return QStringLiteral("<absent>");
}

// What the owners of the first-login steps were asked to do.
struct OwnerCalls {
    // One entry per owner call, in call order, with its arguments joined into the text, so tests
    // can compare the whole sequence at once.
    QStringList calls;
};

class LoginTest : public ::testing::Test {
protected:
    // Scripted mode lets tests feed dialog input with setNextInput and read shown texts back with
    // takeShownTexts; the error log and the server addresses start empty in every test.
    void SetUp() override {
        gui::setScripted(true);
        ErrorLog().clear();
        ServerAddresses() = TServerAddresses{};
        // Every test starts without a settings file.
        ResetClientSettingsForTest();
        // Loading once, removing whatever file is at ClientSettingsFilePath and loading again
        // leaves a fresh record with no file behind it, whatever an earlier test saved.
        LoadClientSettings();
        QFile::remove(ClientSettingsFilePath());
        ResetClientSettingsForTest();
        LoadClientSettings();
    }

    // The main window is destroyed before Globals is emptied, so no later test sees another test's
    // update window or HTTPS module.
    void TearDown() override {
        main_.reset();
        Globals() = TGlobalRefs{};
        gui::setScripted(false);
        ResetClientSettingsForTest();
    }

    // A main window whose lobby server is the override address 127.0.0.n and
    // whose account service is the scripted peer on the same address.
    void start(int n, bool withPeer = true) {
        // Each test passes its own n, so its peer and lobby socket bind their own loopback address
        // and tests do not take each other's ports.
        address_ = QStringLiteral("127.0.0.%1").arg(n);
        if (withPeer) {
            ASSERT_TRUE(peer_.listen(QHostAddress(address_)));
        }
        main_ = std::make_unique<TFormMain>();
        const QString lobby = address_;
        // The override makes the lobby address this test's address, which the login then uses for
        // every server the reply leaves out.
        main_->Settings.lobbyIPOverride = [lobby] { return lobby; };
        // The base is empty when there is no peer; tests that need one set WebBaseURL themselves.
        main_->WebBaseURL = withPeer ? peer_.baseUrl() : QString();
        WireLogin(*main_);
        gate_ = main_->LoginGate;
        flow_ = main_->loginFlow();
        // The machine id already contains "%2B"; FormVariants checks that it arrives in AuthCode
        // as this exact text.
        flow_->MachineId = QStringLiteral("MID%2B");
        TLoginOwners& o = flow_->Owners;
        // One fixed MAC entry, which the login form sends as ConfigParms with a CRLF after it.
        o.Ps2MacList = [] { return QStringList{QStringLiteral("00041F-12AB34")}; };
        // Each owner only records its call, so the tests see which first-login steps ran, in what
        // order and with which arguments.
        o.ChangeAdapter = [this](const QString& n) { owners_.calls << "ChangeAdapter " + n; };
        o.PSPAdapterChange = [this](const QString& n) { owners_.calls << "PSP " + n; };
        o.ImportKaiAdapter = [this] { owners_.calls << "ImportKai"; };
        o.EnableBridgeTimer = [this] { owners_.calls << "BridgeTimer"; };
        o.StoreWelcomeRooms = [this](const QString& r) { owners_.calls << "Rooms " + r; };
        o.SetBlockList = [this](const QStringList& l) { owners_.calls << "Block " + l.join(','); };
        o.SetVipList = [this](const QStringList& l) { owners_.calls << "Vip " + l.join(','); };
        o.AssignUser = [this](const QString& name, const QString&, QChar group) {
            owners_.calls << "Assign " + name + " " + group;
        };
    }

    void typeLogin(const QString& user, const QString& password) {
        // The tab is set and TabItem1Click is called as a user's click would call it, so the
        // flow's Registering matches the tab.
        gate_->TabControlLoginGate->setCurrentWidget(gate_->TabItem1);
        flow_->TabItem1Click();
        gate_->EditUsername->setText(user);
        gate_->EditPassword->setText(password);
    }

    // The registry tab adds the password confirmation, and TabItem2Click turns Registering on.
    void typeRegistry(const QString& user, const QString& password, const QString& again) {
        gate_->TabControlLoginGate->setCurrentWidget(gate_->TabItem2);
        flow_->TabItem2Click();
        gate_->EditUsername->setText(user);
        gate_->EditPassword->setText(password);
        gate_->EditPasswordAgain->setText(again);
    }

    // Submits and waits until the request is over.
    void submit() {
        // If the request is still pending after 15 seconds, the test fails here rather than
        // hanging.
        flow_->ButtonSubmitClick();
        EXPECT_TRUE(waitFor([this] { return !flow_->requestPending(); }));
    }

    // The form of the last login request.
    Fields lastFields() const {
        // Searches from the newest request backwards, so a VIP list request sent after the login
        // does not hide the login form; returns no fields when no auth.php request was made.
        for (qsizetype i = peer_.requests().size() - 1; i >= 0; --i) {
            if (peer_.requests()[i].target.endsWith("auth.php"))
                return peer_.requests()[i].formFields();
        }
        return {};
    }

    // Counts requests by the script at the end of their target, for example 1 for viplist.php
    // after two logins when the list is loaded only once.
    int requestsTo(const char* script) const {
        int n = 0;
        for (const PeerRequest& r : peer_.requests())
            n += r.target.endsWith(script) ? 1 : 0;
        return n;
    }

    // Shared by every test; start() makes it listen only when withPeer is true.
    AccountTestPeer peer_;
    QString address_;
    std::unique_ptr<TFormMain> main_;
    TLoginGate* gate_ = nullptr;
    TLoginFlow* flow_ = nullptr;
    OwnerCalls owners_;
};

// Name:value pairs separated by semicolons; the full-reply test maps Ssid, Key, Email, Mail, S2,
// CA, Ngt, Back and Cap to the session fields, and Ngt becomes the lobby address.
const char kFullReply[] = "RC:SUSS;Ssid:tok123;Key:pass phrase;Email:a@b.c;Mail:101;S2:127.0.0.2;"
                          "CA:127.0.0.3;Ngt:127.0.0.4;Back:127.0.0.5;Cap:true";

} // namespace

// Each case sets every input and clears the response label, so the message seen comes from that
// case alone; the cases run in order on one gate.
TEST_F(LoginTest, InputChecksStopAtTheFirstFailure) {
    // With no peer the checks run locally and nothing can be sent.
    start(80, false);
    const struct {
        const char* what;
        bool registry;
        QString user, password, again, email, emailAgain;
        const char* message; // nullptr: the checks pass
        QLineEdit* TLoginGate::*focus;
    } cases[] = {
        {"short registry password", true, "Rex", "abc", "abc", "", "",
         "Password much be four, or more characters", &TLoginGate::EditPassword},
        {"passwords differ", true, "Rex", "abcd", "abce", "", "",
         "Password must match Password confirm.", &TLoginGate::EditPasswordAgain},
        {"e-mails differ on Registry", true, "Rex", "abcd", "abcd", "a@b", "a@c",
         "Email and Email confirm must match.", &TLoginGate::EditEmailAgain},
        {"e-mails differ on Login", false, "Rex", "abc", "", "a@b", "",
         "Email and Email confirm must match.", &TLoginGate::EditEmailAgain},
        {"no user name", false, "", "abc", "", "", "", "Username name field blank.",
         &TLoginGate::EditUsername},
        {"no password", false, "Rex", "", "", "", "", "Password name field blank.",
         &TLoginGate::EditPassword},
        {"short password on Login is fine", false, "Rex", "abc", "", "", "", nullptr, nullptr},
        {"registry passes", true, "Rex", "abcd", "abcd", "a@b", "a@b", nullptr, nullptr},
    };
    // Focus is checked only on a shown and exposed window, because a widget in a hidden window
    // cannot take focus.
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    for (const auto& c : cases) {
        if (c.registry)
            typeRegistry(c.user, c.password, c.again);
        else
            typeLogin(c.user, c.password);
        gate_->EditEmail->setText(c.email);
        gate_->EditEmailAgain->setText(c.emailAgain);
        gate_->LabelHttpResponse->clear();
        // AccountSelfCheck is called directly, so only the checks run and no request is made.
        const bool ok = flow_->AccountSelfCheck();
        // A nullptr message marks a case that passes, for which no focus is checked.
        EXPECT_EQ(ok, c.message == nullptr) << c.what;
        EXPECT_EQ(flow_->Registering, c.registry) << c.what;
        if (c.message) {
            EXPECT_EQ(gate_->LabelHttpResponse->text(), c.message) << c.what;
            EXPECT_TRUE((gate_->*c.focus)->hasFocus()) << c.what;
        }
    }
}

// A refused check sends nothing, leaves the button enabled and shows the text of the first failing
// check.
TEST_F(LoginTest, RefusedChecksSendNothing) {
    start(81);
    typeRegistry("Rex", "abc", "abc");
    flow_->ButtonSubmitClick();
    EXPECT_FALSE(flow_->requestPending());
    EXPECT_TRUE(gate_->ButtonSubmit->isEnabled());
    EXPECT_EQ(gate_->LabelHttpResponse->text(), "Password much be four, or more characters");
    // One turn of the event loop lets any queued request reach the peer before the test checks
    // that none arrived.
    QTest::qWait(0);
    EXPECT_TRUE(peer_.requests().isEmpty());
}

// The peer refuses every login, so each submit ends quickly and the form can be read from its
// request.
TEST_F(LoginTest, FormVariantsOnTheWire) {
    start(82);
    peer_.replyWith("RC:Wrong password");

    typeLogin("Rex", "secret");
    submit();
    Fields f = lastFields();
    EXPECT_EQ(field(f, "account"), "Rex");
    // The MAC list from Ps2MacList goes out as lines that end in CRLF.
    EXPECT_EQ(field(f, "ConfigParms"), "00041F-12AB34\r\n");
    EXPECT_EQ(field(f, "AuthCode"), "MID%2B");
    // The password goes out as its PasswordHash, not as the typed text; Password2 appears only
    // when registering.
    EXPECT_EQ(field(f, "Password"), PasswordHash("secret"));
    EXPECT_EQ(field(f, "registry"), "false");
    EXPECT_EQ(field(f, "Password2"), "<absent>");
    EXPECT_EQ(peer_.requests().back().target, "/accounts/?scriptname=auth.php");

    typeRegistry("Rex", "secret", "secret");
    gate_->EditEmail->setText("r@x.y");
    gate_->EditEmailAgain->setText("r@x.y");
    submit();
    f = lastFields();
    // Registering sends 11 fields in all, among them Password2 and email2.
    EXPECT_EQ(f.size(), 11);
    EXPECT_EQ(field(f, "Password2"), PasswordHash("secret"));
    EXPECT_EQ(field(f, "email2"), "r@x.y");
    EXPECT_EQ(field(f, "registry"), "true");

    // Empty password with the stored user name: the stored hash.
    ClientSettings.setSavedUsername("Rex");
    ClientSettings.setPasswordHash("abcdef0123");
    typeLogin("Rex", "");
    submit();
    f = lastFields();
    // The saved hash is sent as it is, not hashed again.
    EXPECT_EQ(field(f, "Password"), "abcdef0123");
    EXPECT_EQ(field(f, "registry"), "false");
    EXPECT_FALSE(flow_->UseSavedHash); // a refusal clears it
}

// In a refusal the "RC:" prefix is dropped, control bytes are removed, a body without the prefix
// is shown with ';' turned into line breaks, and an empty body shows nothing; after each one the
// gate stays open for another try.
TEST_F(LoginTest, RefusalsShowTheServersText) {
    start(83);
    const struct {
        QByteArray body;
        QString shown;
    } cases[] = {
        {"RC:Wrong password", "Wrong password"},
        {"RC:Bad\x01 name\x1F!", "Bad name!"},
        {"Service closed;for maintenance", "Service closed\nfor maintenance"},
        {"", ""},
    };
    for (const auto& c : cases) {
        peer_.replyWith(c.body);
        typeLogin("Rex", "secret");
        submit();
        EXPECT_EQ(gate_->LabelHttpResponse->text(), c.shown) << c.body.constData();
        EXPECT_TRUE(gate_->ButtonSubmit->isEnabled());
        EXPECT_TRUE(gate_->RectangleLogInStatus->isHidden());
        EXPECT_FALSE(main_->IsLoggedIn());
        EXPECT_FALSE(gate_->isHidden());
    }
}

// A reply with only RC, Ssid and Key is enough: the missing server addresses fall back to the
// override address.
TEST_F(LoginTest, ThreeFieldReplyLogsInWithTokenKeyAndOverrideAddresses) {
    start(84);
    QUdpSocket lobby;
    // A UDP socket on the lobby port at this test's address receives the hello that follows the
    // login.
    ASSERT_TRUE(lobby.bind(QHostAddress(address_), kLobbyPort));
    // The VIP list is missing: that stops nothing.
    peer_.setHandler([](const PeerRequest& req) {
        PeerReply r;
        // The VIP list answers 404 with a body; that list is dropped, so no Vip call appears and
        // the login still completes.
        r.status = req.target.endsWith("viplist.php") ? 404 : 200;
        r.body = req.target.endsWith("viplist.php") ? "Ann" : "RC:SUSS;Ssid:tok9;Key:k3y";
        return r;
    });
    typeLogin("Rex", "secret");
    submit();

    ASSERT_TRUE(main_->IsLoggedIn());
    EXPECT_EQ(main_->LoginInfo.Ssid, "tok9");
    EXPECT_EQ(main_->LoginInfo.Key, "k3y");
    EXPECT_EQ(main_->LbRijndael1.Key(), LockBoxDigest(QByteArray("k3y"), 32));
    EXPECT_EQ(main_->CurrentUser, "Rex");
    EXPECT_EQ(ServerAddresses().LobbyServerIP, address_);
    EXPECT_EQ(ServerAddresses().S2ServerIP, address_);
    EXPECT_EQ(ServerAddresses().CaServerIP, address_);
    EXPECT_TRUE(gate_->isHidden());
    EXPECT_FALSE(main_->RectangleStatus->isHidden());
    EXPECT_EQ(main_->Text1->text(), "Connecting to TARN. Please wait.");
    EXPECT_TRUE(flow_->FirstLoginDone);

    // The hello.
    ASSERT_TRUE(waitFor([&] { return lobby.hasPendingDatagrams(); }));
    QByteArray hello(static_cast<int>(lobby.pendingDatagramSize()), '\0');
    lobby.readDatagram(hello.data(), hello.size());
    // The hello is one datagram: a leading 0x05 byte, then ';', the user name, ';', the session
    // token and ';'.
    EXPECT_EQ(hello, QByteArray("\x05;Rex;tok9;"));

    // With no adapter names saved, the steps are the bridge timer, the welcome rooms and
    // ImportKai; the full-reply test, with names saved, gets ChangeAdapter and PSP instead of
    // ImportKai.
    EXPECT_EQ(owners_.calls, (QStringList{"BridgeTimer", "Rooms Welcome Rex!", "ImportKai"}));
}

// A full reply fills every session field and the server addresses, runs all first-login steps, and
// saves the name and, with automatic login, the hash.
TEST_F(LoginTest, FullReplyFillsTheSessionAndSavesTheSettings) {
    start(85);
    peer_.setHandler([](const PeerRequest& req) {
        PeerReply r;
        r.body = req.target.endsWith("viplist.php") ? "Ann\r\nBob\r\n" : kFullReply;
        return r;
    });
    // The data folder may not exist yet in a fresh data home, and the block list file is read from
    // it.
    QDir().mkpath(ClientSettings.dataFolder());
    QFile block(ClientSettings.dataFolder() + "/BlockList.txt");
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    // The block list holds bytes in the code page with CRLF line ends; 0xE4 must arrive as 'ä'.
    block.write("Troll\r\nSp\xE4mmer\r\n");
    block.close();
    ClientSettings.setAdapterName("eth7");
    ClientSettings.setPspAdapterName("wlan1");

    // The name has 16 characters, which fills savedUsername exactly, so the saved name is not cut.
    typeLogin("Rex_The_Long_Nam", "secret");
    gate_->CheckBoxAutoLogin->setChecked(true);
    submit();
    ASSERT_TRUE(main_->IsLoggedIn());
    const TLogin& info = main_->LoginInfo;
    EXPECT_EQ(info.ResponseCode, "SUSS");
    EXPECT_EQ(info.Email, "a@b.c");
    EXPECT_EQ(info.EmailSettings, "101");
    EXPECT_EQ(info.S2Ip, "127.0.0.2");
    EXPECT_EQ(info.CaIp, "127.0.0.3");
    EXPECT_EQ(info.NgtIp, "127.0.0.4");
    EXPECT_EQ(info.BackUpIp, "127.0.0.5");
    EXPECT_TRUE(info.NewCap);
    EXPECT_EQ(ServerAddresses().LobbyServerIP, "127.0.0.4");
    EXPECT_EQ(ServerAddresses().S2ServerIP, "127.0.0.2");

    // The VIP list arrives after the login has handed over to the lobby.
    EXPECT_TRUE(waitFor([&] { return owners_.calls.size() == 10; }));
    // Ten calls in all: the two first steps, the block list with one Assign per name, both adapter
    // changes, and the VIP list with one Assign per name; Assign runs in reverse list order,
    // Spämmer before Troll and Bob before Ann.
    EXPECT_EQ(owners_.calls, (QStringList{"BridgeTimer", "Rooms Welcome Rex_The_Long_Nam!",
                                          QString::fromUtf8("Block Troll,Spämmer"),
                                          QString::fromUtf8("Assign Spämmer b"), "Assign Troll b",
                                          "ChangeAdapter eth7", "PSP wlan1", "Vip Ann,Bob",
                                          "Assign Bob v", "Assign Ann v"}));

    // The settings file holds the name and, with automatic login, the hash.
    ResetClientSettingsForTest();
    // Reloading from the file after a reset shows what the login wrote to disk, not what is held
    // in memory.
    LoadClientSettings();
    EXPECT_EQ(ClientSettings.savedUsername(), "Rex_The_Long_Nam");
    EXPECT_EQ(ClientSettings.passwordHash(), PasswordHash("secret"));

    // Logging out and in again loads neither list a second time.
    main_->logout();
    EXPECT_FALSE(main_->IsLoggedIn());
    owners_.calls.clear();
    typeLogin("Rex_The_Long_Nam", "secret");
    submit();
    EXPECT_TRUE(main_->IsLoggedIn());
    // One viplist.php request over both logins: the second login sends none.
    EXPECT_EQ(requestsTo("viplist.php"), 1);
    EXPECT_EQ(owners_.calls, (QStringList{"BridgeTimer", "Rooms Welcome Rex_The_Long_Nam!"}));
}

// Without the automatic login box, only the name is saved and the hash stays empty.
TEST_F(LoginTest, WithoutAutoLoginNoHashIsStored) {
    start(86);
    peer_.replyWith("RC:SUSS;Ssid:t;Key:k");
    typeLogin("Rex", "secret");
    submit();
    ASSERT_TRUE(main_->IsLoggedIn());
    ResetClientSettingsForTest();
    LoadClientSettings();
    EXPECT_EQ(ClientSettings.savedUsername(), "Rex");
    EXPECT_TRUE(ClientSettings.passwordHash().isEmpty());
}

// The update-required reply hides the main window and shows the update window taken from Globals;
// the login does not complete.
TEST_F(LoginTest, UpdateRequiredHidesTheMainWindowAndShowsTheUpdater) {
    start(87);
    TFormAutoUpdate update;
    Globals().FormAutoUpdate = &update;
    peer_.replyWith("RC:New update require to log in");
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get())); // automatic login has run
    typeLogin("Rex", "secret");
    submit();
    EXPECT_FALSE(main_->isVisible());
    EXPECT_TRUE(update.isVisible());
    EXPECT_FALSE(main_->IsLoggedIn());
    EXPECT_TRUE(gate_->RectangleLogInStatus->isHidden());

    // Without an update window the main window stays.
    Globals().FormAutoUpdate = nullptr;
    update.hide();
    main_->show();
    submit();
    EXPECT_TRUE(main_->isVisible());
    // Two requests in all: the automatic login at showing sent nothing, since no hash was saved,
    // and each submit sent one.
    EXPECT_EQ(peer_.requests().size(), 2);
}

TEST_F(LoginTest, TransportFailureRetriesOnceAgainstTheFallbackBase) {
    // Nobody listens at this address: the can't-connect case, twice (the
    // fallback "https://127.0.0.88:94" refuses as well).
    start(88, false);
    // A free port on the test's address gives a base where nobody answers, so the connection is
    // refused at once.
    const QString base = QStringLiteral("https://%1:%2")
                             .arg(address_)
                             .arg(tarn::test::UnusedLoopbackPort(QHostAddress(address_)));
    main_->WebBaseURL = base;
    // The retry targets the saved fallback address at port 94; here that is the same address,
    // where nothing listens either.
    ClientSettings.setSavedFallbackWebIP(address_);
    typeLogin("Rex", "secret");
    submit();
    // Two requests, the first base and the one retry; FallbackRetries then returns to 0 and the
    // base to the default, ready for another try.
    EXPECT_EQ(flow_->requestsSent(), 2);
    EXPECT_EQ(flow_->lastRequestUrl().toString(),
              "https://127.0.0.88:94/accounts/?scriptname=auth.php");
    EXPECT_EQ(gate_->LabelHttpResponse->text(), "Connection Error!");
    EXPECT_EQ(main_->WebBaseURL, Endpoints().webBaseUrl()); // back to the default
    EXPECT_EQ(flow_->FallbackRetries, 0);
    EXPECT_TRUE(flow_->LoginAborted);
    EXPECT_TRUE(gate_->ButtonSubmit->isEnabled());
    EXPECT_TRUE(gate_->RectangleLogInStatus->isHidden());

    // A retry that the input checks refuse (the name was cleared while the
    // request was under way) ends the request state too.
    main_->WebBaseURL = base;
    // The count before the click shows how many requests this retry adds.
    const int sent = flow_->requestsSent();
    flow_->ButtonSubmitClick();
    gate_->EditUsername->clear();
    EXPECT_TRUE(waitFor([&] { return gate_->ButtonSubmit->isEnabled(); }));
    // Only the first request went out, since the retry stopped at the checks, and the request
    // state still ended: button enabled, overlay hidden, base back to the default.
    EXPECT_EQ(flow_->requestsSent(), sent + 1);
    EXPECT_EQ(gate_->LabelHttpResponse->text(), "Connection Error!");
    EXPECT_TRUE(gate_->RectangleLogInStatus->isHidden());
    EXPECT_EQ(main_->WebBaseURL, Endpoints().webBaseUrl());
    EXPECT_EQ(flow_->FallbackRetries, 0);
    gate_->EditUsername->setText("Rex");

    // Without a valid fallback address there is no retry.
    const struct { QString fallback; } noRetry[] = {{""}, {"300.1.1.1"}, {"host.name"}};
    // An empty text, an octet over 255 and a host name are all refused as fallback addresses, so
    // each submit sends one request and keeps the base.
    for (const auto& c : noRetry) {
        ClientSettings.setSavedFallbackWebIP(c.fallback);
        main_->WebBaseURL = base;
        const int before = flow_->requestsSent();
        submit();
        EXPECT_EQ(flow_->requestsSent(), before + 1) << c.fallback.toStdString();
        EXPECT_EQ(main_->WebBaseURL, base) << c.fallback.toStdString();
        EXPECT_EQ(gate_->LabelHttpResponse->text(), "Connection Error!");
    }
}

// The retry reaches a peer on the fallback address at port 94 and the login completes against it,
// after which the base stays the fallback one.
TEST_F(LoginTest, FallbackBaseAnswersTheRetry) {
    const QHostAddress addr(QStringLiteral("127.0.0.89"));
    AccountTestPeer fallback;
    if (!fallback.listen(addr, 94))
        GTEST_SKIP() << "port 94 cannot be bound here (needs root)";
    fallback.replyWith("RC:SUSS;Ssid:t;Key:k");
    start(89, false);
    main_->WebBaseURL =
        QStringLiteral("https://127.0.0.89:%1").arg(tarn::test::UnusedLoopbackPort(addr));
    ClientSettings.setSavedFallbackWebIP("127.0.0.89");
    typeLogin("Rex", "secret");
    flow_->ButtonSubmitClick();
    // submit() is not used here, because the wait is for the login itself, which only follows the
    // retry.
    EXPECT_TRUE(waitFor([&] { return main_->IsLoggedIn(); }));
    EXPECT_EQ(main_->WebBaseURL, "https://127.0.0.89:94");
    // auth.php, then viplist.php
    EXPECT_TRUE(waitFor([&] { return fallback.requests().size() == 2; }));
}

// A connection closed without a reply is also a failure, but the base stays the peer's and no
// retry is counted.
TEST_F(LoginTest, OtherFailuresAndAbortShowTheirTexts) {
    start(90);
    peer_.setHandler([](const PeerRequest&) {
        PeerReply r;
        r.closeWithoutReply = true;
        return r;
    });
    ClientSettings.setSavedFallbackWebIP(address_);
    typeLogin("Rex", "secret");
    submit();
    EXPECT_EQ(gate_->LabelHttpResponse->text(), "Connection Error!");
    EXPECT_EQ(flow_->FallbackRetries, 0);
    EXPECT_EQ(main_->WebBaseURL, peer_.baseUrl());

    // A reply over the size cap is a failure as well.
    peer_.replyWith(QByteArray(kAccountBodyCap + 10, 'x'));
    // An oversized body shows the same text as a transport failure.
    submit();
    EXPECT_EQ(gate_->LabelHttpResponse->text(), "Connection Error!");

    // The red cross: the reply that would come is dropped.
    peer_.setHandler([](const PeerRequest&) {
        PeerReply r;
        r.hold = true;
        return r;
    });
    main_->show();
    flow_->ButtonSubmitClick();
    // Three requests so far, the two failures and this held one, so the held request has reached
    // the peer.
    ASSERT_TRUE(waitFor([&] { return peer_.requests().size() == 3; }));
    EXPECT_TRUE(gate_->RectangleLogInStatus->isVisible());
    EXPECT_FALSE(gate_->ButtonSubmit->isEnabled());
    // Clicking the cross while the request is pending aborts it, enables the button again and
    // shows the abort text.
    QTest::mouseClick(gate_->RadiantX2, Qt::LeftButton);
    EXPECT_EQ(gate_->LabelHttpResponse->text(), "Login Aborted By User Request");
    EXPECT_TRUE(gate_->ButtonSubmit->isEnabled());
    EXPECT_FALSE(flow_->requestPending());

    // A reply arriving after an abort or a failure is ignored.
    flow_->NetHTTPRequest1RequestCompleted("RC:SUSS;Ssid:t;Key:k");
    EXPECT_FALSE(main_->IsLoggedIn());
}

// A saved name and hash, with UseSavedHash set, make the first showing log in by itself and fill
// the gate from the settings.
TEST_F(LoginTest, AutomaticLoginAtTheFirstShowing) {
    start(91);
    peer_.replyWith("RC:SUSS;Ssid:t;Key:k");
    ClientSettings.setSavedUsername("Rex");
    ClientSettings.setPasswordHash("feedbeef");
    flow_->UseSavedHash = true; // as the account window sets it
    main_->show();
    ASSERT_TRUE(waitFor([&] { return main_->IsLoggedIn(); }));
    EXPECT_EQ(gate_->EditUsername->text(), "Rex");
    EXPECT_EQ(gate_->TabControlLoginGate->currentWidget(), gate_->TabItem1);
    EXPECT_TRUE(gate_->CheckBoxAutoLogin->isChecked());
    // The saved hash goes out unchanged in the Password field.
    EXPECT_EQ(field(lastFields(), "Password"), "feedbeef");
    EXPECT_FALSE(flow_->UseSavedHash); // LoginGateFinish cleared it
}

// The reset asks for an e-mail address through a scripted input; an empty answer cancels, and
// otherwise the form is posted through the HTTPS module taken from Globals.
TEST_F(LoginTest, PasswordResetPostsThroughTheHttpsModule) {
    start(92);
    peer_.replyWith("A reset link was sent.");
    THttpsModule https;
    Globals().HttpsModule = &https;
    typeLogin("Rex", "");

    gui::setNextInput("");
    flow_->LabelPWResetClick(); // cancelled: nothing is sent
    EXPECT_TRUE(peer_.requests().isEmpty());

    // Clears the texts shown so far, so the check below sees only the reset prompt and the
    // server's reply.
    gui::takeShownTexts();
    gui::setNextInput("rex@mail.test");
    flow_->LabelPWResetClick();
    ASSERT_EQ(peer_.requests().size(), 1);
    EXPECT_EQ(peer_.requests()[0].target, "/accounts/?scriptname=PWreset.php");
    // The form is URL-encoded, so '@' goes out as %40.
    EXPECT_EQ(peer_.requests()[0].body, "account=Rex&email=rex%40mail.test");
    EXPECT_EQ(gui::takeShownTexts(),
              (QStringList{"Password Reset: Type in your email address registry with this account "
                           "in order to reset your password.",
                           "A reset link was sent."}));
}

// The gate and the two overlays as a person sees them, in the default style.
// With TARN_SCREENSHOT_DIR set the pictures are written there (docs/ keeps
// them for the README; run under Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(LoginTest, GateAndOverlaysRender) {
    // Applies the default style and its accent colour, then grabs the gate idle, with the request
    // overlay, and with the connecting status.
    start(94);
    ASSERT_TRUE(styles::ApplyApplicationStyle(QStringLiteral("Transparent")));
    main_->setComboColorBox1(QColor::fromRgba(styles::AccentColor(QStringLiteral("Transparent"))));
    main_->resize(900, 620);
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    typeLogin(QStringLiteral("Rex"), QStringLiteral("secret"));
    gate_->CheckBoxAutoLogin->setChecked(true);
    const QString dir = qEnvironmentVariable("TARN_SCREENSHOT_DIR");

    const QImage idle = main_->grab().toImage();
    gate_->setRequestShown(true);
    const QImage request = main_->grab().toImage();
    gate_->setRequestShown(false);
    gate_->hide();
    main_->showStatus(TFormMain::connectingText());
    const QImage connecting = main_->grab().toImage();

    const std::pair<const char*, const QImage*> shots[] = {
        {"login-gate.png", &idle},
        {"login-request.png", &request},
        {"login-connecting.png", &connecting},
    };
    for (const auto& [name, image] : shots) {
        ASSERT_FALSE(image->isNull()) << name;
        // Not a blank picture: the controls and texts leave many colours.
        QSet<QRgb> colours;
        // Sampling every fourth pixel in each direction is enough to count colours.
        for (int y = 0; y < image->height(); y += 4) {
            for (int x = 0; x < image->width(); x += 4)
                colours.insert(image->pixel(x, y));
        }
        // More than three colours rules out a blank picture or a single fill.
        EXPECT_GT(colours.size(), 3) << name;
        if (!dir.isEmpty()) {
            EXPECT_TRUE(image->save(dir + QLatin1Char('/') + QLatin1String(name))) << name;
        }
    }
    // The connecting picture must differ from the idle gate, since the gate is hidden and the
    // status is shown.
    EXPECT_NE(idle, connecting);
    // The style sheet and the palette apply to the whole application; resetting them keeps this
    // style out of later tests.
    qApp->setStyleSheet(QString());
    qApp->setPalette(QPalette());
}

// ---- Against the reference service ----

#ifdef TARN_WITH_SERVER
TEST_F(LoginTest, AgainstTarnServerRegisterLoginAndNextStart) {
    // Runs a real server on its own loopback address with its state under the test root, then
    // registers, sees a wrong password refused, logs in with automatic login, and checks that the
    // next start logs in by itself.
    const QString address = QStringLiteral("127.0.0.93");
    const QString state = qEnvironmentVariable("TARN_TEST_ROOT") + "/server-state";
    QDir().mkpath(state);
    tarn::test::ServerProcess server(address.toStdString(), state.toStdString());
    server.webPort = 28443;
    server.httpPort = 28444;
    server.dnsPort = 28445;
    ASSERT_TRUE(server.Start()) << server.Output();
    start(93, false);
    main_->WebBaseURL = QStringLiteral("https://%1:28443").arg(address);

    // Register.
    typeRegistry("Rex_1", "secret1", "secret1");
    flow_->ButtonSubmitClick();
    // The waits here allow thirty seconds, twice the default, for a real server's replies.
    ASSERT_TRUE(waitFor([&] { return !flow_->requestPending(); }, 30000));
    ASSERT_TRUE(main_->IsLoggedIn()) << gate_->LabelHttpResponse->text().toStdString();
    EXPECT_FALSE(main_->LoginInfo.Ssid.isEmpty());
    EXPECT_FALSE(main_->LoginInfo.Key.isEmpty());
    main_->logout();

    // A wrong password shows the server's text.
    typeLogin("Rex_1", "wrong!");
    flow_->ButtonSubmitClick();
    ASSERT_TRUE(waitFor([&] { return !flow_->requestPending(); }, 30000));
    EXPECT_FALSE(main_->IsLoggedIn());
    const QString refusal = gate_->LabelHttpResponse->text();
    EXPECT_FALSE(refusal.isEmpty());
    // The refusal must be the server's own text, not the transport failure text.
    EXPECT_NE(refusal, "Connection Error!");

    // Log in with automatic login.
    typeLogin("Rex_1", "secret1");
    gate_->CheckBoxAutoLogin->setChecked(true);
    flow_->ButtonSubmitClick();
    ASSERT_TRUE(waitFor([&] { return !flow_->requestPending(); }, 30000));
    ASSERT_TRUE(main_->IsLoggedIn()) << gate_->LabelHttpResponse->text().toStdString();
    // The lobby answers the hello: the first datagram removes the overlay.
    EXPECT_TRUE(waitFor([&] { return main_->RectangleStatus->isHidden(); }, 15000));
    main_.reset();

    // The next start logs in by itself with the saved hash.
    ResetClientSettingsForTest();
    // Reset and load read back what the login saved to disk.
    LoadClientSettings();
    EXPECT_EQ(ClientSettings.savedUsername(), "Rex_1");
    EXPECT_EQ(ClientSettings.passwordHash(), PasswordHash("secret1"));
    start(93, false);
    main_->WebBaseURL = QStringLiteral("https://%1:28443").arg(address);
    // UseSavedHash is set from the saved hash as the account window sets it, so the showing below
    // logs in by itself.
    flow_->UseSavedHash = !ClientSettings.passwordHash().isEmpty();
    main_->show();
    EXPECT_TRUE(waitFor([&] { return main_->IsLoggedIn(); }, 30000))
        << gate_->LabelHttpResponse->text().toStdString();
}
#endif
