/*
 * Runs the login gate from input checks to handing over to the lobby. ButtonSubmitClick validates
 * through AccountSelfCheck, builds the form and posts it through NetHTTPClient1. It keeps the
 * request in a QPointer whose finished callback routes either to the reply reader or to the
 * transport-error handler. A successful reply fills the session, opens the lobby through the host,
 * sends the hello and saves settings. It also runs the one-time first-login steps before handing
 * over. The flags UseSavedHash, LoginAborted and FallbackRetries carry state between these calls;
 * for example, a connect failure resubmits once against a fallback address.
 */
#include "LoginFlow.h"

#include "common/AnsiCodec.h"
#include "common/NetText.h"
#include "lobby/Endpoints.h"
#include "lobby/HTTPmodule.h"
#include "lobby/LobbyCipher.h"
#include "lobby/LobbyOperations.h"
#include "lobby/LobbySession.h"
#include "platform/ShellFolders.h"

#include <QFile>
#include <QStringDecoder>

namespace tarn {
namespace {

// A block list larger than this is not read.
constexpr qint64 kBlockListFileCap = 1024 * 1024;

// The block list file: the system's ANSI code page unless a byte-order mark
// says otherwise; one name a line.
QStringList readNameFile(const QString& path) {
    // A missing or unreadable file yields an empty list, not an error.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Only the first kBlockListFileCap bytes are read; anything after them is ignored, even if
    // that splits a line.
    const QByteArray bytes = f.read(kBlockListFileCap);
    QString text;
    // The three checks match the UTF-8, UTF-16 little-endian and UTF-16 big-endian byte-order
    // marks; encodingForData picks the codec from the mark.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") ||
        bytes.startsWith("\xFE\xFF")) {
        auto encoding = QStringConverter::encodingForData(bytes);
        QStringDecoder decode(encoding.value_or(QStringConverter::Utf8));
        text = decode(bytes);
        // If the decoder leaves the mark in place as U+FEFF, it is dropped so the first name does
        // not start with it.
        if (!text.isEmpty() && text.front() == QChar(0xFEFF))
            text.remove(0, 1);
    } else {
        text = StringFromAnsi(bytes);
    }
    return ParseNameLines(text);
}

} // namespace

// Parented to the flow, so Qt deletes the client together with the flow.
TLoginFlow::TLoginFlow(ILoginView& view, QObject* parent) : QObject(parent), view_(view) {
    NetHTTPClient1 = new TAccountHttpClient(this);
}

// ---- Helpers ----

bool TLoginFlow::loggedIn() const {
    // False without a host or session; this check guards submit and any late reply.
    return host_ && host_->session() && host_->session()->IsLoggedIn;
}

QString TLoginFlow::webBaseURL() const {
    return host_ && host_->session() ? host_->session()->WebBaseURL : QString();
}

void TLoginFlow::setWebBaseURL(const QString& url) {
    if (host_ && host_->session())
        host_->session()->WebBaseURL = url;
}

// An unwired settings reader gives an empty string, which the callers treat as not set.
QString TLoginFlow::setting(const std::function<QString()>& read) const {
    return read ? read() : QString();
}

// ---- Mode, abort, end of a request ----

void TLoginFlow::TabItem1Click() {
    Registering = false;
}

void TLoginFlow::TabItem2Click() {
    Registering = true;
    UseSavedHash = false;
}

void TLoginFlow::LoginGateFinish() {
    UseSavedHash = false;
    view_.setRequestShown(false);
}

void TLoginFlow::RadiantX2Click() {
    // After aborting, request_ is nulled at once so requestPending reports false even before any
    // callback runs.
    if (request_)
        request_->abort(); // a reply that would still arrive is dropped
    request_ = nullptr;
    LoginGateFinish();
    // A reply arriving after this is ignored by NetHTTPRequest1RequestCompleted.
    LoginAborted = true;
    view_.setSubmitEnabled(true);
    view_.setResponseText(QStringLiteral("Login Aborted By User Request"));
    view_.setRequestShown(false);
}

void TLoginFlow::ResetLoginRetry() {
    UseSavedHash = false;
    FallbackRetries = 0;
}

// ---- The request ----

bool TLoginFlow::AccountSelfCheck() {
    // Shows the message, moves focus to the failing field and returns false, so each check ends
    // the method at its first failure.
    auto fail = [this](const char* text, TLoginField field) {
        view_.setResponseText(QString::fromLatin1(text));
        view_.focusField(field);
        return false;
    };
    const QString user = view_.fieldText(TLoginField::Username);
    const QString password = view_.fieldText(TLoginField::Password);
    const QString email = view_.fieldText(TLoginField::Email);
    // Re-read from the active tab on every check, whatever the tab click handlers last set.
    Registering = view_.registryTabActive();
    // The checks run in this order and only the first failure is shown. For example, registering
    // with "abc" and a different confirm reports the length error, not the mismatch.
    if (Registering && password.size() < 4)
        return fail("Password much be four, or more characters", TLoginField::Password);
    if (Registering && password != view_.fieldText(TLoginField::PasswordAgain))
        return fail("Password must match Password confirm.", TLoginField::PasswordAgain);
    // Applies in both modes, but only when an email was typed.
    if (!email.isEmpty() && email != view_.fieldText(TLoginField::EmailAgain))
        return fail("Email and Email confirm must match.", TLoginField::EmailAgain);
    if (user.isEmpty())
        return fail("Username name field blank.", TLoginField::Username);
    // This only ever sets UseSavedHash; it stays set until LoginGateFinish, the Registry tab click
    // or ResetLoginRetry clears it.
    if (user == setting(Settings.savedUsername) && password.isEmpty() &&
        !setting(Settings.passwordHash).isEmpty())
        UseSavedHash = true;
    if (password.isEmpty() && !UseSavedHash)
        return fail("Password name field blank.", TLoginField::Password);
    return true;
}

void TLoginFlow::ButtonSubmitClick() {
    // Does nothing while logged in or when a check fails, so no request is sent and requestPending
    // stays false.
    if (loggedIn() || !AccountSelfCheck())
        return;
    // Cleared so the reply to this request is not dropped as aborted.
    LoginAborted = false;
    view_.setSubmitEnabled(false);
    view_.setRequestShown(true);

    TLoginFormInput in;
    in.Account = view_.fieldText(TLoginField::Username);
    if (Owners.Ps2MacList)
        in.ConsoleMacList = Owners.Ps2MacList();
    in.AuthCode = MachineId;
    // A saved-hash login takes priority over registration, which takes priority over a plain
    // login.
    if (UseSavedHash) {
        in.Kind = TLoginFormKind::SavedHash;
        in.SavedHash = setting(Settings.passwordHash);
    } else if (Registering) {
        in.Kind = TLoginFormKind::Registering;
        in.Password = view_.fieldText(TLoginField::Password);
        in.PasswordAgain = view_.fieldText(TLoginField::PasswordAgain);
        in.Email = view_.fieldText(TLoginField::Email);
        in.EmailAgain = view_.fieldText(TLoginField::EmailAgain);
    } else {
        in.Kind = TLoginFormKind::Plain;
        in.Password = view_.fieldText(TLoginField::Password);
    }
    lastForm_ = BuildLoginForm(in);

    if (request_)
        request_->abort();
    // Uses the current web base URL, which the fallback retry may have replaced.
    lastUrl_ = QUrl(webBaseURL() + QLatin1String(kAuthScriptPath));
    ++requestsSent_;
    request_ = NetHTTPClient1->PostForm(lastUrl_, lastForm_);
    // request_ is cleared before the handlers run, so requestPending is false inside them; the
    // fallback retry depends on this to tell whether its resubmit went out.
    connect(request_, &TAccountRequest::finished, this, [this](const THttpResult& r) {
        request_ = nullptr;
        // An answered request goes to the reply reader whatever its HTTP status; only transfer
        // failures go to the error handler.
        if (r.answered())
            NetHTTPRequest1RequestCompleted(r.Body);
        else
            NetHTTPRequest1RequestError(r.Error);
    });
}

// ---- The reply ----

void TLoginFlow::NetHTTPRequest1RequestCompleted(const QByteArray& body) {
    // Drops a reply that arrives after a login or after an abort or connection error.
    if (loggedIn() || LoginAborted)
        return;
    const TLoginReply reply = ReadLoginReply(BodyText(body));
    if (reply.Outcome == QLatin1String("SUSS")) {
        loginSucceeded(reply);
        return;
    }
    if (reply.Outcome == QLatin1String("New update require to log in")) {
        if (Owners.ShowAutoUpdate)
            Owners.ShowAutoUpdate();
        LoginGateFinish();
        return;
    }
    // Any other outcome text is shown as the response, and the session's Timer1 is stopped.
    UseSavedHash = false;
    view_.setSubmitEnabled(true);
    view_.setResponseText(reply.Outcome);
    view_.setRequestShown(false);
    if (host_ && host_->session())
        host_->session()->Timer1.stop();
    LoginGateFinish();
}

void TLoginFlow::loginSucceeded(const TLoginReply& reply) {
    // Without a host or session, a success only ends the request; nothing logs in.
    TLobbySession* session = host_ ? host_->session() : nullptr;
    if (!session) {
        LoginGateFinish();
        return;
    }
    // 1. Session data and the lobby cipher key.
    TLogin& info = session->LoginInfo;
    info.ResponseCode = reply.Outcome;
    // With three or more fields, fields 1 and 2 are the session id and key, and the cipher key is
    // derived from the key. With fewer fields, only ResponseCode changes and the earlier values
    // stay.
    if (reply.count() > 2) {
        info.Ssid = reply.value(1);
        info.Key = reply.value(2);
        if (reply.count() >= 9) {
            info.Email = reply.value(3);
            info.EmailSettings = reply.value(4);
            info.S2Ip = reply.value(5);
            info.CaIp = reply.value(6);
            info.NgtIp = reply.value(7);
            info.BackUpIp = reply.value(8);
            info.NewCap = reply.value(9) == QLatin1String("true");
        }
        session->LbRijndael1.GenerateKey(info.Key);
    }
    // 2-4. The lobby channel and the hello. Without a lobby socket there is
    // no session: the gate says why and is ready for the next attempt.
    if (!host_->LoggedIn()) {
        UseSavedHash = false;
        view_.setSubmitEnabled(true);
        view_.setResponseText(session->BindError);
        LoginGateFinish();
        return;
    }
    const QString user = view_.fieldText(TLoginField::Username);
    session->CurrentUser = user;
    try {
        session->DataToSend(session->HelloMessage());
    } catch (const LobbyError& e) {
        // The keep-alive notices a dead channel; the login goes on.
        session->operations().AppException(e.className(), e.message());
    }
    // 5. Keep-alive and bridge timer.
    session->MissedKeepAlives = 4;
    if (Owners.EnableBridgeTimer)
        Owners.EnableBridgeTimer();
    // 6. The in-game welcome rooms.
    if (Owners.StoreWelcomeRooms)
        Owners.StoreWelcomeRooms(QStringLiteral("Welcome ") + user + QStringLiteral("!"));
    // 7. User name and, for automatic login, the hash.
    if (Settings.setSavedUsername)
        Settings.setSavedUsername(user.left(16));
    // The hash is stored only when auto-login is ticked and a password was typed, so a saved-hash
    // login leaves the stored hash unchanged.
    const QString password = view_.fieldText(TLoginField::Password);
    if (view_.autoLoginChecked() && !password.isEmpty() && Settings.setPasswordHash)
        Settings.setPasswordHash(PasswordHash(password));
    if (Settings.save)
        Settings.save();
    // 8. One-time loading.
    if (!FirstLoginDone)
        firstLoginSteps();
    // 9. Hand over to the lobby.
    if (!view_.gateHidden()) {
        view_.hideGate();
        view_.setRequestShown(false);
        host_->showConnecting();
    } else {
        host_->MenuItemLogoutClick();
        view_.setResponseText(QStringLiteral("Login Aborted By User Request"));
    }
    // 10.
    FirstLoginDone = true;
    FallbackRetries = 0;
    view_.setRequestShown(false);
    LoginGateFinish();
}

void TLoginFlow::firstLoginSteps() {
    // 1. The data folder.
    if (setting(Settings.dataFolder).isEmpty() && Settings.setDataFolder)
        Settings.setDataFolder(
            (platform::GetSpecialFolder(platform::CSIDL_LOCAL_APPDATA) + QStringLiteral("/TARN"))
                .left(128));
    // 2. The block list, each name marked blocked from the last line up.
    const QString blockPath = setting(Settings.dataFolder) + QStringLiteral("/BlockList.txt");
    if (QFile::exists(blockPath)) {
        const QStringList names = readNameFile(blockPath);
        if (Owners.SetBlockList)
            Owners.SetBlockList(names);
        if (Owners.AssignUser) {
            // Walks the names from the last line to the first.
            for (qsizetype i = names.size() - 1; i >= 0; --i)
                Owners.AssignUser(names.at(i), QString(), QLatin1Char('b'));
        }
    }
    // 3. The capture adapters, or the XLink Kai import.
    const QString adapter = setting(Settings.adapterName);
    if (!adapter.isEmpty()) {
        // Only exceptions derived from std::exception are caught; the PSP adapter is skipped if
        // the main adapter call throws.
        try {
            if (Owners.ChangeAdapter)
                Owners.ChangeAdapter(adapter);
            const QString psp = setting(Settings.pspAdapterName);
            if (!psp.isEmpty() && Owners.PSPAdapterChange)
                Owners.PSPAdapterChange(psp);
        } catch (const std::exception&) {
            // A failed adapter selection never stops a login.
        }
    } else if (Owners.ImportKaiAdapter) {
        Owners.ImportKaiAdapter();
    }
    // 4. The VIP list. It is fetched without blocking and applied when it
    // arrives: a wait here would run the lobby's first datagram before the
    // status overlay is up, and would freeze the window on a slow answer.
    if (vipRequest_)
        vipRequest_->abort();
    vipRequest_ = NetHTTPClient1->Get(QUrl(webBaseURL() + QLatin1String(kVipListScriptPath)));
    connect(vipRequest_, &TAccountRequest::finished, this, [this](const THttpResult& vip) {
        vipRequest_ = nullptr;
        // Only a 200 reply is applied; other statuses and failed transfers leave the VIP list
        // untouched.
        if (vip.Status == 200)
            applyVipList(ParseNameLines(BodyText(vip.Body)));
    });
}

void TLoginFlow::applyVipList(const QStringList& names) {
    if (Owners.SetVipList)
        Owners.SetVipList(names);
    if (Owners.AssignUser) {
        for (qsizetype i = names.size() - 1; i >= 0; --i)
            Owners.AssignUser(names.at(i), QString(), QLatin1Char('v'));
    }
}

// ---- Transport failures ----

void TLoginFlow::NetHTTPRequest1RequestError(const TTransportError& error) {
    // Only a failure to connect can trigger the fallback; every other transport error goes
    // straight to the error text.
    if (error.CannotConnect) {
        const QString fallback = setting(Settings.savedFallbackWebIP);
        if (!fallback.isEmpty() && IsValidIPv4(fallback)) {
            // Trace: the first connect failure switches to the fallback address, sets
            // FallbackRetries to 1 and resubmits. If that fails too, the count is 1, so the
            // default URL is restored, the count reset and the error shown.
            if (FallbackRetries == 0) {
                setWebBaseURL(FallbackWebBaseURL(fallback));
                ++FallbackRetries;
                ButtonSubmitClick();
                // A resubmit refused by its checks leaves no request pending, which this detects.
                if (requestPending())
                    return;
                // The checks refused the retry (the fields were changed while
                // the request was under way): end the request state instead
                // of leaving the gate waiting for nothing.
                setWebBaseURL(Endpoints().webBaseUrl());
                FallbackRetries = 0;
                showConnectionError();
                return;
            }
            setWebBaseURL(Endpoints().webBaseUrl());
            FallbackRetries = 0;
        }
    }
    showConnectionError();
}

void TLoginFlow::showConnectionError() {
    view_.setResponseText(QStringLiteral("Connection Error!"));
    // Set so that a reply still on its way is ignored.
    LoginAborted = true;
    view_.setSubmitEnabled(true);
    view_.setRequestShown(false);
}

// ---- Automatic login and password reset ----

void TLoginFlow::AutomaticLogin() {
    const QString saved = setting(Settings.savedUsername);
    // The login tab is selected only when the saved name is non-empty; the auto-login box is
    // ticked when a hash is stored.
    view_.setUsernameText(saved);
    if (!view_.fieldText(TLoginField::Username).isEmpty())
        view_.selectLoginTab();
    if (!setting(Settings.passwordHash).isEmpty())
        view_.setAutoLoginChecked(true);
    // Submits only when UseSavedHash was already set before this call; ButtonSubmitClick then runs
    // the checks again.
    if (UseSavedHash)
        ButtonSubmitClick();
}

void TLoginFlow::LabelPWResetClick() {
    const QString email = view_.askPasswordResetEmail();
    // An empty answer means the question was cancelled, and nothing is sent.
    if (email.isEmpty())
        return;
    // Uses the owner's module when it is wired and non-null; otherwise one module is created on
    // first use, parented to the flow and reused afterwards.
    THttpsModule* https = Owners.HttpsModule ? Owners.HttpsModule() : nullptr;
    if (https == nullptr) {
        if (ownHttps_ == nullptr)
            ownHttps_ = new THttpsModule(this);
        https = ownHttps_;
    }
    QString response;
    https->HTTPsPost(webBaseURL() + QLatin1String(kPasswordResetScriptPath),
                     {QStringLiteral("account=") + view_.fieldText(TLoginField::Username),
                      QStringLiteral("email=") + email},
                     response);
    // Whatever HTTPsPost left in response is shown as is, including an empty text.
    view_.showMessage(response);
}

} // namespace tarn
