#pragma once
// TLoginFlow: the login as the gate runs it, free of widgets: the input
// checks, the login request to the account service and the reading of its
// reply, the success steps, the one-time steps of the first login (the VIP
// list arrives later, without blocking), the fallback retry after a failed
// connect, abort, automatic login and the password reset.
//
// It talks to two small hosts: ILoginView, the gate's controls, and
// ILoginSessionHost, the main window with the lobby session the login opens.
// The settings reach it through the accessors in Settings, the other parts
// (LAN bridge, emulator, user list, updater) through the call-outs in Owners;
// each is wired by its owner, and one that is not wired is skipped. Main
// thread only.

#include "lobby/AccountService.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace tarn {

class TLobbySession;
class THttpsModule;

// The text fields of the gate.
enum class TLoginField { Username, Password, PasswordAgain, Email, EmailAgain };

// The gate's controls as the flow reads and moves them.
class ILoginView {
public:
    virtual ~ILoginView() = default;

    virtual QString fieldText(TLoginField field) const = 0;
    virtual void focusField(TLoginField field) = 0;
    virtual void setUsernameText(const QString& text) = 0;
    // True when the "Registry" tab is the active one.
    virtual bool registryTabActive() const = 0;
    virtual void selectLoginTab() = 0;
    virtual bool autoLoginChecked() const = 0;
    virtual void setAutoLoginChecked(bool checked) = 0;
    // LabelHttpResponse.
    virtual void setResponseText(const QString& text) = 0;
    virtual void setSubmitEnabled(bool enabled) = 0;
    // The "request under way" overlay with its running indicator.
    virtual void setRequestShown(bool shown) = 0;
    // Whether the gate itself has been hidden, and hiding it.
    virtual bool gateHidden() const = 0;
    virtual void hideGate() = 0;
    // The password reset's question; empty when cancelled.
    virtual QString askPasswordResetEmail() = 0;
    virtual void showMessage(const QString& text) = 0;
};

// The main window's part of a login: the session it fills and opens, the
// status overlay and the logout command.
class ILoginSessionHost {
public:
    virtual ~ILoginSessionHost() = default;

    virtual TLobbySession* session() const = 0;
    // Chooses the server addresses, opens the lobby socket and starts the
    // keep-alive; false when the socket could not be bound (the session's
    // BindError says why).
    virtual bool LoggedIn() = 0;
    // The status overlay with "Connecting to TARN. Please wait.".
    virtual void showConnecting() = 0;
    // The logout command; asks first.
    virtual void MenuItemLogoutClick() = 0;
};

// How the flow reaches the settings store (wired by start-up). Unset
// readers give empty texts; unset writers do nothing.
struct TLoginSettings {
    std::function<QString()> savedUsername;
    std::function<void(const QString&)> setSavedUsername;
    std::function<QString()> passwordHash;
    std::function<void(const QString&)> setPasswordHash;
    // Writes the settings file.
    std::function<void()> save;
    std::function<QString()> dataFolder;
    std::function<void(const QString&)> setDataFolder;
    std::function<QString()> adapterName;
    std::function<QString()> pspAdapterName;
    std::function<QString()> savedFallbackWebIP;
};

// Operations of other parts that the login calls. Each is wired by the part
// that owns it; one that is not wired (its owner is still empty) is skipped.
struct TLoginOwners {
    // The paired console list (one MAC text a line), sent as "ConfigParms".
    std::function<QStringList()> Ps2MacList;
    // Select the capture adapter named in the settings.
    std::function<void(const QString& adapterName)> ChangeAdapter;
    // Select the PSP capture adapter named in the settings (its owner turns
    // the name into the position in the capture device list).
    std::function<void(const QString& pspAdapterName)> PSPAdapterChange;
    // The XLink Kai adapter import, when the settings name no adapter.
    std::function<void()> ImportKaiAdapter;
    // Enables the LAN bridge's 10-second timer.
    std::function<void()> EnableBridgeTimer;
    // Builds the two in-game welcome rooms with this room name and keeps
    // them for the LAN bridge.
    std::function<void(const QString& roomName)> StoreWelcomeRooms;
    // The block list and the VIP list as loaded at the first login.
    std::function<void(const QStringList& names)> SetBlockList;
    std::function<void(const QStringList& names)> SetVipList;
    // Records a user with a member group in the user table.
    std::function<void(const QString& name, const QString& gameName, QChar group)> AssignUser;
    // "New update require to log in": hides the main window and shows the
    // auto-update window.
    std::function<void()> ShowAutoUpdate;
    // The HTTPS module of the password reset; unset or null: the flow's own.
    std::function<THttpsModule*()> HttpsModule;
};

class TLoginFlow : public QObject {
    Q_OBJECT
public:
    explicit TLoginFlow(ILoginView& view, QObject* parent = nullptr);

    // The main window around the gate; null (a gate on its own): a reply
    // only ends the request, and nothing logs in by itself.
    void setSessionHost(ILoginSessionHost* host) { host_ = host; }
    ILoginSessionHost* sessionHost() const { return host_; }

    // Flags of the login.
    bool Registering = false;
    bool UseSavedHash = false;
    bool LoginAborted = false;
    bool FirstLoginDone = false;
    // Fallback retries since the last logout (0 or 1).
    int FallbackRetries = 0;

    // The machine identifier, set by the account window when it is created.
    QString MachineId;
    TLoginSettings Settings;
    TLoginOwners Owners;

    // NetHTTPClient1: the client of every account-service request; the
    // other windows post their forms through it too (PostAccountForm).
    TAccountHttpClient* NetHTTPClient1 = nullptr;

    // The input checks; true when the request may be sent.
    bool AccountSelfCheck();
    // Click and Enter on ButtonSubmit; also automatic login and the
    // fallback retry.
    void ButtonSubmitClick();
    // The login reply (any HTTP status) and a failed transfer.
    void NetHTTPRequest1RequestCompleted(const QByteArray& body);
    void NetHTTPRequest1RequestError(const TTransportError& error);
    // "Forgot Password?".
    void LabelPWResetClick();
    // At the first showing of the main window: fills the saved user name and
    // logs in by itself when a hash is saved.
    void AutomaticLogin();
    // The tab clicks: "Login" clears Registering; "Registry" sets it and
    // clears UseSavedHash.
    void TabItem1Click();
    void TabItem2Click();
    // Ends a request's visible state: clears UseSavedHash, hides the status
    // overlay and stops its indicator.
    void LoginGateFinish();
    // The red cross on the status overlay: aborts the request under way.
    void RadiantX2Click();
    // At logout: clears UseSavedHash and the fallback-retry count.
    void ResetLoginRetry();

    // True while a login request is under way.
    bool requestPending() const { return !request_.isNull(); }
    // The form of the last request sent (for the log and tests).
    const TFormFields& lastForm() const { return lastForm_; }
    const QUrl& lastRequestUrl() const { return lastUrl_; }
    int requestsSent() const { return requestsSent_; }

private:
    bool loggedIn() const;
    QString webBaseURL() const;
    void setWebBaseURL(const QString& url);
    QString setting(const std::function<QString()>& read) const;
    void loginSucceeded(const TLoginReply& reply);
    void firstLoginSteps();
    void applyVipList(const QStringList& names);
    void showConnectionError();

    ILoginView& view_;
    ILoginSessionHost* host_ = nullptr;
    QPointer<TAccountRequest> request_;
    QPointer<TAccountRequest> vipRequest_;
    TFormFields lastForm_;
    QUrl lastUrl_;
    int requestsSent_ = 0;
    THttpsModule* ownHttps_ = nullptr;
};

} // namespace tarn
