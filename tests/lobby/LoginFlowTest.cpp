// The login flow without a widget: a fake gate (ILoginView) and a fake main
// window (ILoginSessionHost) around a real lobby session, the account service
// played by a scripted HTTPS peer and the lobby server by a peer socket, each
// test on its own loopback address. One timeline records what the flow asks
// of the gate, the main window, the settings and the other parts, so the
// order of the login's steps is checked as a whole.
#include "lobby/LoginFlow.h"

#include "AccountTestPeer.h"
#include "LobbyTestSupport.h"
#include "common/ErrorLog.h"
#include "common/ServerAddresses.h"
#include "lobby/LobbyCipher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <map>
#include <memory>

using namespace tarn;
using namespace tarn::testing;
using tarn::test::AccountTestPeer;
using tarn::test::PeerReply;
using tarn::test::PeerRequest;

namespace {

// The gate's controls as plain values; every change the flow makes is
// recorded in the shared timeline.
class FakeView : public ILoginView {
public:
    // FakeView holds a reference to the fixture's timeline. The fixture declares log_ before
    // view_, so log_ is destroyed after the view.
    explicit FakeView(QStringList& log) : log_(log) {}

    // Field texts are keyed by field. fieldText returns an empty QString for any field never set.
    std::map<TLoginField, QString> fields;
    bool registry = false;
    bool autoLogin = false;
    bool submitEnabled = true;
    bool requestShown = false;
    bool hidden = false;
    QString response;
    QString resetAnswer;
    QStringList messages;

    QString fieldText(TLoginField field) const override {
        auto it = fields.find(field);
        return it == fields.end() ? QString() : it->second;
    }
    void focusField(TLoginField field) override {
        log_ << QStringLiteral("view focus %1").arg(static_cast<int>(field));
    }
    void setUsernameText(const QString& text) override {
        // The box is cut to 16 characters while the timeline records the full text. For example,
        // "Rex_The_Long_Name" has 17 characters, so the box holds "Rex_The_Long_Nam", which is the
        // name the success test sees saved.
        fields[TLoginField::Username] = text.left(16); // the box holds 16 characters
        log_ << "view user " + text;
    }
    bool registryTabActive() const override { return registry; }
    void selectLoginTab() override {
        registry = false;
        log_ << "view login tab";
    }
    bool autoLoginChecked() const override { return autoLogin; }
    void setAutoLoginChecked(bool checked) override {
        autoLogin = checked;
        log_ << QStringLiteral("view auto login %1").arg(checked);
    }
    void setResponseText(const QString& text) override {
        response = text;
        log_ << "view response " + text;
    }
    void setSubmitEnabled(bool enabled) override {
        submitEnabled = enabled;
        log_ << QStringLiteral("view submit %1").arg(enabled);
    }
    void setRequestShown(bool shown) override {
        requestShown = shown;
        log_ << QStringLiteral("view request %1").arg(shown);
    }
    bool gateHidden() const override { return hidden; }
    void hideGate() override {
        hidden = true;
        log_ << "view hide gate";
    }
    // Returns whatever the test put in resetAnswer. The reset test treats an empty answer as a
    // cancelled dialog, in which case nothing is posted.
    QString askPasswordResetEmail() override {
        log_ << "view ask reset";
        return resetAnswer;
    }
    void showMessage(const QString& text) override {
        messages << text;
        log_ << "view message " + text;
    }

private:
    QStringList& log_;
};

// The main window: a real session whose lobby server is `host`.
class FakeHost : public ILoginSessionHost {
public:
    // ops is declared before lobby, so the session is built on an already constructed
    // RecordingOps, and session calls such as AppException land in ops. LobbyIPOverride points the
    // session's lobby server at the test's loopback address.
    FakeHost(QStringList& log, const QString& host) : lobby(ops), log_(log) {
        lobby.LobbyIPOverride = host;
    }

    // The interface's session() is const but returns a non-const pointer, which is why lobby is
    // declared mutable.
    TLobbySession* session() const override { return &lobby; }
    // Logging the session's answer puts the moment of the check, and its result, into the shared
    // timeline.
    bool LoggedIn() override {
        const bool ok = lobby.LoggedIn();
        log_ << QStringLiteral("host LoggedIn %1").arg(ok);
        return ok;
    }
    void showConnecting() override { log_ << "host connecting"; }
    void MenuItemLogoutClick() override { log_ << "host logout"; }

    RecordingOps ops;
    mutable TLobbySession lobby;

private:
    QStringList& log_;
};

class LoginFlowTest : public ::testing::Test {
protected:
    // ServerAddresses is process-wide, so resetting it keeps addresses left by an earlier test out
    // of this one.
    void SetUp() override {
        ErrorLog().clear();
        ServerAddresses() = TServerAddresses{};
    }

    // The flow on 127.3.5.n: account peer, lobby peer on port 30022, the
    // settings in a map, every owner wired to the timeline.
    void start(int n) {
        // Each test passes its own n, so its account peer and its lobby peer on port 30022 bind a
        // separate loopback address. For example, start(3) uses 127.3.5.3.
        host_ = QStringLiteral("127.3.5.%1").arg(n);
        UseTestEndpoints(host_ + QStringLiteral(":5353"));
        ASSERT_TRUE(peer_.listen(QHostAddress(host_)));
        lobby_ = std::make_unique<Peer>(host_, 30022);
        ASSERT_TRUE(lobby_->bound);
        view_ = std::make_unique<FakeView>(log_);
        host_side_ = std::make_unique<FakeHost>(log_, host_);
        host_side_->lobby.WebBaseURL = peer_.baseUrl();
        // The flow is built on the view first and then given the host. Settings and owners are
        // wired after that, because wireSettings and wireOwners reach them through flow_.
        flow_ = std::make_unique<TLoginFlow>(*view_);
        flow_->setSessionHost(host_side_.get());
        flow_->MachineId = QStringLiteral("MID");
        wireSettings();
        wireOwners();
    }

    void wireSettings() {
        TLoginSettings& s = flow_->Settings;
        // reader and writer return closures bound to one key. std::map's operator[] makes a key
        // that was never set read as an empty string. Writers also log "set key value", so
        // settings writes take their place in the timeline.
        auto reader = [this](const char* key) { return [this, key] { return settings_[key]; }; };
        auto writer = [this](const char* key) {
            return [this, key](const QString& v) {
                settings_[key] = v;
                log_ << QStringLiteral("set %1 %2").arg(QLatin1String(key), v);
            };
        };
        s.savedUsername = reader("user");
        s.setSavedUsername = writer("user");
        s.passwordHash = reader("hash");
        s.setPasswordHash = writer("hash");
        // save only logs, so the timeline shows when the flow commits the settings relative to the
        // owner steps.
        s.save = [this] { log_ << "save"; };
        s.dataFolder = reader("folder");
        s.setDataFolder = writer("folder");
        s.adapterName = reader("adapter");
        s.pspAdapterName = reader("psp");
        s.savedFallbackWebIP = reader("fallback");
    }

    void wireOwners() {
        TLoginOwners& o = flow_->Owners;
        // A single console entry. The unwired-settings test relies on ConfigParms still being
        // posted, with an empty value, when this list is absent.
        o.Ps2MacList = [] { return QStringList{QStringLiteral("00041F-12AB34")}; };
        o.ChangeAdapter = [this](const QString& a) { log_ << "owner adapter " + a; };
        o.PSPAdapterChange = [this](const QString& a) { log_ << "owner psp " + a; };
        o.ImportKaiAdapter = [this] { log_ << "owner kai"; };
        o.EnableBridgeTimer = [this] { log_ << "owner bridge timer"; };
        o.StoreWelcomeRooms = [this](const QString& r) { log_ << "owner rooms " + r; };
        o.SetBlockList = [this](const QStringList& l) { log_ << "owner block " + l.join(','); };
        o.SetVipList = [this](const QStringList& l) { log_ << "owner vip " + l.join(','); };
        // The second argument is ignored. Only the name and the group letter are logged, for
        // example "owner assign Pest b" for a name from the block list.
        o.AssignUser = [this](const QString& name, const QString&, QChar group) {
            log_ << "owner assign " + name + " " + group;
        };
        o.ShowAutoUpdate = [this] { log_ << "owner update"; };
    }

    void typeLogin(const QString& user, const QString& password) {
        // registry is set to false before TabItem1Click so the view reports the login tab as
        // active when the flow reads it.
        view_->registry = false;
        flow_->TabItem1Click();
        view_->fields[TLoginField::Username] = user;
        view_->fields[TLoginField::Password] = password;
    }

    // Submits and waits until the request is over.
    void submit() {
        // qWaitFor runs the event loop for up to 15 seconds so the account peer can answer,
        // returning once requestPending turns false.
        flow_->ButtonSubmitClick();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !flow_->requestPending(); }, 15000));
    }

    QStringList log_;
    QString host_;
    std::map<QString, QString> settings_;
    AccountTestPeer peer_;
    std::unique_ptr<Peer> lobby_;
    std::unique_ptr<FakeView> view_;
    std::unique_ptr<FakeHost> host_side_;
    std::unique_ptr<TLoginFlow> flow_;
};

} // namespace

TEST_F(LoginFlowTest, SuccessRunsTheStepsInOrderAndTheVipListArrivesAfterTheHandOver) {
    start(1);
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    settings_["folder"] = data.path();
    settings_["adapter"] = "eth7";
    settings_["psp"] = "wlan1";
    // BlockList.txt is written with CRLF line ends into the data folder. The timeline shows its
    // names passed to SetBlockList in file order, "Troll,Pest", and then assigned in the opposite
    // order.
    QFile block(data.path() + "/BlockList.txt");
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.write("Troll\r\nPest\r\n");
    block.close();
    // The account reply is a list of Key:Value pairs separated by semicolons, with RC:SUSS as the
    // success code. Ngt carries this test's own host, so the session's hello reaches lobby_.
    const QByteArray reply =
        "RC:SUSS;Ssid:tok1;Key:k3y;Email:a@b.c;Mail:1;S2:127.3.5.2;CA:127.3.5.3;"
        "Ngt:" +
        host_.toLatin1() + ";Back:127.3.5.5;Cap:true";
    // One handler serves both the login post and the later viplist.php request. The VIP body
    // yields the "owner vip Ann,Bob" line.
    peer_.setHandler([&](const PeerRequest& req) {
        PeerReply r;
        r.body = req.target.endsWith("viplist.php") ? "Ann\r\nBob\r\n" : reply;
        return r;
    });

    typeLogin("Rex_The_Long_Name", "secret");
    view_->autoLogin = true;
    submit();

    const TLobbySession& s = host_side_->lobby;
    ASSERT_TRUE(s.IsLoggedIn);
    EXPECT_EQ(s.LoginInfo.Ssid, "tok1");
    EXPECT_EQ(s.LoginInfo.NgtIp, host_);
    EXPECT_TRUE(s.LoginInfo.NewCap);
    // The session's key is LockBoxDigest of the Key value "k3y" at length 32.
    EXPECT_EQ(s.LbRijndael1.Key(), LockBoxDigest(QByteArray("k3y"), 32));
    EXPECT_EQ(s.CurrentUser, "Rex_The_Long_Name");
    EXPECT_EQ(s.MissedKeepAlives, 4);
    ASSERT_TRUE(lobby_->waitFor(1));
    // The hello to the lobby server is byte 0x05 followed by the name and the Ssid, each ending in
    // ';'. It carries the full 17-character name, not the cut one from the box.
    EXPECT_EQ(lobby_->received[0].bytes, QByteArray("\x05;Rex_The_Long_Name;tok1;"));

    // The VIP list comes after the hand-over to the lobby.
    ASSERT_TRUE(QTest::qWaitFor([this] { return log_.contains("owner vip Ann,Bob"); }, 15000));
    // The whole timeline is compared, so the order is fixed: settings are saved after the welcome
    // rooms, the block list comes before the adapters, the gate is hidden before "host
    // connecting", and the VIP list and its assignments come last.
    const QStringList expected = {
        "view submit 0",
        "view request 1",
        "host LoggedIn 1",
        "owner bridge timer",
        "owner rooms Welcome Rex_The_Long_Name!",
        "set user Rex_The_Long_Nam",
        "set hash " + PasswordHash("secret"),
        "save",
        "owner block Troll,Pest",
        "owner assign Pest b",
        "owner assign Troll b",
        "owner adapter eth7",
        "owner psp wlan1",
        "view hide gate",
        "view request 0",
        "host connecting",
        "view request 0",
        "view request 0",
        "owner vip Ann,Bob",
        "owner assign Bob v",
        "owner assign Ann v",
    };
    EXPECT_EQ(log_, expected);
    EXPECT_TRUE(flow_->FirstLoginDone);
    EXPECT_FALSE(view_->submitEnabled); // the gate is gone; logout enables it again
}

TEST_F(LoginFlowTest, UnwiredSettingsAndOwnersAreSkipped) {
    start(2);
    // Default-built structs leave every setting and owner callback unset. The flow must skip each
    // one and still log in and hide the gate.
    flow_->Settings = TLoginSettings{};
    flow_->Owners = TLoginOwners{};
    peer_.replyWith("RC:SUSS;Ssid:t;Key:k");
    typeLogin("Rex", "secret");
    view_->autoLogin = true;
    submit();
    EXPECT_TRUE(host_side_->lobby.IsLoggedIn);
    EXPECT_TRUE(view_->hidden);
    ASSERT_TRUE(lobby_->waitFor(1));
    EXPECT_EQ(lobby_->received[0].bytes, QByteArray("\x05;Rex;t;"));
    // Without a console list the form still carries the field, empty.
    bool found = false;
    // lastForm holds the fields of the most recent posted form, so the ConfigParms field can be
    // checked after the request.
    for (const TFormField& f : flow_->lastForm()) {
        if (f.Name == "ConfigParms") {
            found = true;
            EXPECT_TRUE(f.Value.isEmpty());
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(LoginFlowTest, UnboundLobbySocketReturnsTheGateToIdle) {
    start(3);
    QUdpSocket squatter;
    // Port 0 makes the socket take any free port. That port is then given to the session as
    // NonGamePort, so the session's own bind fails and BindError is set.
    ASSERT_TRUE(squatter.bind(QHostAddress::AnyIPv4, 0));
    host_side_->lobby.NonGamePort = squatter.localPort();
    peer_.replyWith("RC:SUSS;Ssid:t;Key:k");
    // A saved hash and user are set while the typed password is empty. After the failure,
    // UseSavedHash must end up false.
    settings_["hash"] = "feed";
    settings_["user"] = "Rex";
    typeLogin("Rex", "");
    submit();

    const TLobbySession& s = host_side_->lobby;
    EXPECT_FALSE(s.IsLoggedIn);
    ASSERT_FALSE(s.BindError.isEmpty());
    EXPECT_EQ(view_->response, s.BindError);
    EXPECT_TRUE(view_->submitEnabled);
    EXPECT_FALSE(view_->requestShown);
    EXPECT_FALSE(view_->hidden);
    EXPECT_FALSE(flow_->UseSavedHash);
    EXPECT_FALSE(flow_->FirstLoginDone);
    // Nothing of the later steps ran: no hello, no settings, no owners.
    QTest::qWait(50);
    EXPECT_TRUE(lobby_->received.empty());
    for (const QString& line : log_) {
        EXPECT_FALSE(line.startsWith("owner") || line.startsWith("set") || line == "save")
            << line.toStdString();
    }
    // The bind failure reaches the session's windows exactly once, as an AppException.
    EXPECT_EQ(host_side_->ops.named("AppException").size(), 1);
}

TEST_F(LoginFlowTest, ReplyOutcomesEndTheRequestTheirOwnWay) {
    start(4);
    const struct {
        const char* body;
        bool gateHidden;  // the gate was hidden while the request ran
        QStringList tail; // the timeline after "view request 1"
        bool submitAfter; // ButtonSubmit enabled afterwards
        bool loggedIn;
    } cases[] = {
        {"RC:Wrong password",
         false,
         {"view submit 1", "view response Wrong password", "view request 0", "view request 0"},
         true,
         false},
        {"RC:New update require to log in",
         false,
         {"owner update", "view request 0"},
         false,
         false},
        // The gate went away during the request: the session is logged out
        // again at once and the gate says why.
        {"RC:SUSS;Ssid:t;Key:k",
         true,
         {"host LoggedIn 1", "owner bridge timer", "owner rooms Welcome Rex!", "set user Rex",
          "save", "owner kai", "host logout", "view response Login Aborted By User Request",
          "view request 0", "view request 0"},
         false,
         true},
    };
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    settings_["folder"] = data.path();
    for (const auto& c : cases) {
        log_.clear();
        const QByteArray body = c.body;
        // body is captured by value because it is local to this pass of the loop, while the
        // handler is called later from the event loop.
        peer_.setHandler([body](const PeerRequest& req) {
            PeerReply r;
            // Answering 404 for the VIP list keeps "owner vip" lines out of the timelines the
            // cases compare.
            r.status = req.target.endsWith("viplist.php") ? 404 : 200; // no VIP list
            r.body = body;
            return r;
        });
        typeLogin("Rex", "secret");
        // Set before submit, so in the third case the gate already counts as hidden while the
        // request runs.
        view_->hidden = c.gateHidden;
        submit();
        QStringList expected = {"view submit 0", "view request 1"};
        expected += c.tail;
        EXPECT_EQ(log_, expected) << c.body;
        EXPECT_EQ(view_->submitEnabled, c.submitAfter) << c.body;
        EXPECT_EQ(host_side_->lobby.IsLoggedIn, c.loggedIn) << c.body;
        EXPECT_FALSE(flow_->UseSavedHash) << c.body;
    }
}

TEST_F(LoginFlowTest, AutomaticLoginFillsTheGateAndSubmitsOnlyWithTheSavedHash) {
    const struct {
        const char* what;
        QString user, hash;
        bool useSavedHash; // as the account window sets it
        QStringList viewCalls;
        bool sent;
    } cases[] = {
        {"nothing saved", "", "", false, {"view user "}, false},
        {"name only", "Rex", "", false, {"view user Rex", "view login tab"}, false},
        {"name and hash",
         "Rex",
         "feed",
         true,
         {"view user Rex", "view login tab", "view auto login 1", "view submit 0",
          "view request 1"},
         true},
        {"hash but not asked to use it",
         "Rex",
         "feed",
         false,
         {"view user Rex", "view login tab", "view auto login 1"},
         false},
    };
    start(5);
    // Every post in this test is answered "Wrong password", so no case logs the session in.
    peer_.replyWith("RC:Wrong password");
    for (const auto& c : cases) {
        log_.clear();
        settings_["user"] = c.user;
        settings_["hash"] = c.hash;
        flow_->UseSavedHash = c.useSavedHash;
        // The change in requestsSent tells whether AutomaticLogin posted. A post is expected only
        // when a hash is saved and UseSavedHash is set.
        const int before = flow_->requestsSent();
        flow_->AutomaticLogin();
        EXPECT_EQ(log_, c.viewCalls) << c.what;
        EXPECT_EQ(flow_->requestsSent(), before + (c.sent ? 1 : 0)) << c.what;
        if (c.sent) {
            QString password;
            // With a saved hash, the form's Password field carries the hash itself, "feed", not a
            // typed password.
            for (const TFormField& f : flow_->lastForm())
                if (f.Name == "Password")
                    password = f.Value;
            EXPECT_EQ(password, c.hash) << c.what;
            // Waiting here means the next case starts with no request pending.
            EXPECT_TRUE(QTest::qWaitFor([this] { return !flow_->requestPending(); }, 15000));
        }
    }
}

TEST_F(LoginFlowTest, LogoutResetsTheSavedHashAndTheFallbackRetry) {
    start(6);
    flow_->UseSavedHash = true;
    flow_->FallbackRetries = 1;
    // ResetLoginRetry clears both the saved-hash flag and the fallback retry count. For example, 1
    // becomes 0.
    flow_->ResetLoginRetry();
    EXPECT_FALSE(flow_->UseSavedHash);
    EXPECT_EQ(flow_->FallbackRetries, 0);
}

TEST_F(LoginFlowTest, PasswordResetWithoutAModuleUsesItsOwn) {
    start(7);
    peer_.replyWith("A reset link was sent.");
    typeLogin("Rex", "");

    view_->resetAnswer.clear(); // cancelled: nothing is sent
    flow_->LabelPWResetClick();
    EXPECT_TRUE(peer_.requests().isEmpty());
    EXPECT_TRUE(view_->messages.isEmpty());

    view_->resetAnswer = "rex@mail.test";
    flow_->LabelPWResetClick();
    ASSERT_EQ(peer_.requests().size(), 1);
    EXPECT_EQ(peer_.requests()[0].target, "/accounts/?scriptname=PWreset.php");
    // The reset is posted form-encoded with the typed account name, so the '@' in the email is
    // sent as %40.
    EXPECT_EQ(peer_.requests()[0].body, "account=Rex&email=rex%40mail.test");
    EXPECT_EQ(view_->messages, QStringList{"A reset link was sent."});
}

TEST_F(LoginFlowTest, WithoutAMainWindowAReplyOnlyEndsTheRequest) {
    start(8);
    // With no session host, a success body passed straight to NetHTTPRequest1RequestCompleted only
    // ends the request. Nothing is logged in and nothing else appears in the timeline.
    flow_->setSessionHost(nullptr);
    typeLogin("Rex", "secret");
    flow_->NetHTTPRequest1RequestCompleted("RC:SUSS;Ssid:t;Key:k");
    EXPECT_EQ(log_, (QStringList{"view request 0"}));
    EXPECT_FALSE(host_side_->lobby.IsLoggedIn);
}
