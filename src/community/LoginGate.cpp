/*
 * Builds the login gate's widgets and routes their input to the TLoginFlow it owns. The
 * constructor lays out a centred, fixed-width panel with a two-tab control, a response label and a
 * version row. It also adds a hidden overlay frame that covers the whole gate while a request
 * runs. The username and password edits and the submit button are created once, and
 * TabControlLoginGateChange moves them into whichever tab is current. The ILoginView methods let
 * the flow read and set those controls. showEvent starts automatic login once, after the flow has
 * been given a session host.
 */
#include "LoginGate.h"

#include "common/Version.h"
#include "gui/Dialogs.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarn {
namespace {

// The registry hint text also states this 16-character maximum, so the two must change together.
constexpr int kNameAndPasswordLimit = 16;
constexpr int kEmailLimit = 255;

// maxLength makes QLineEdit cut typed or pasted text at `limit` characters; password mode masks
// what is shown but not what text() returns.
QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& prompt, int limit,
                    bool password) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(prompt);
    e->setMaxLength(limit);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

// The label wraps, and it carries a boolean dynamic property named "hint" that property queries or
// style sheet selectors can match.
QLabel* makeHint(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setProperty("hint", true);
    return l;
}

} // namespace

// Creation order matters here. The shared edits and the button exist before the tab builders run.
// The tab builders create the registry edits that the returnPressed loop connects. Flow exists
// before any connection that targets it.
TLoginGate::TLoginGate(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("RectangleLoginGate"));
    setAutoFillBackground(true);

    auto* outer = new QGridLayout(this);
    PanelLoginGate = new QFrame(this);
    PanelLoginGate->setObjectName(QStringLiteral("PanelLoginGate"));
    // A fixed 400-pixel width plus AlignCenter in the outer grid keeps the panel centred however
    // large the gate grows.
    PanelLoginGate->setFixedWidth(400);
    outer->addWidget(PanelLoginGate, 0, 0, Qt::AlignCenter);

    auto* panel = new QVBoxLayout(PanelLoginGate);

    TabControlLoginGate = new QTabWidget(PanelLoginGate);
    TabControlLoginGate->setObjectName(QStringLiteral("TabControlLoginGate"));
    // The tab pages are created without a parent; addTab reparents them into the tab widget.
    TabItem1 = new QWidget;
    TabItem1->setObjectName(QStringLiteral("TabItem1"));
    TabItem2 = new QWidget;
    TabItem2->setObjectName(QStringLiteral("TabItem2"));
    // Adding the first tab makes Login current; the end of the constructor switches to Registry.
    TabControlLoginGate->addTab(TabItem1, QStringLiteral("Login"));
    TabControlLoginGate->addTab(TabItem2, QStringLiteral("Registry"));
    panel->addWidget(TabControlLoginGate);

    // Controls shared by both tabs; they move to whichever tab is active.
    EditUsername = makeEdit(PanelLoginGate, "EditUsername", QStringLiteral("Username"),
                            kNameAndPasswordLimit, false);
    EditPassword = makeEdit(PanelLoginGate, "EditPassword", QStringLiteral("Password"),
                            kNameAndPasswordLimit, true);
    ButtonSubmit = new QPushButton(QStringLiteral("Submit"), PanelLoginGate);
    ButtonSubmit->setObjectName(QStringLiteral("ButtonSubmit"));
    ButtonSubmit->setDefault(true);
    ButtonSubmit->setAutoDefault(true);

    buildLoginTab();
    buildRegistryTab();

    LabelHttpResponse = new QLabel(PanelLoginGate);
    LabelHttpResponse->setObjectName(QStringLiteral("LabelHttpResponse"));
    LabelHttpResponse->setWordWrap(true);
    LabelHttpResponse->setAlignment(Qt::AlignCenter);
    panel->addWidget(LabelHttpResponse);

    auto* bottom = new QHBoxLayout;
    LabelVersion = new QLabel(PanelLoginGate);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setText(QStringLiteral("TARN Version: ") + QLatin1String(kClientVersion));
    RadiantGear1 = new QToolButton(PanelLoginGate);
    RadiantGear1->setObjectName(QStringLiteral("RadiantGear1"));
    RadiantGear1->setText(QString(QChar(0x2699))); // gear
    RadiantGear1->setToolTip(QStringLiteral("Options"));
    RadiantGear1->setAutoRaise(true);
    bottom->addWidget(LabelVersion);
    bottom->addStretch();
    bottom->addWidget(RadiantGear1);
    panel->addLayout(bottom);
    // The gear is re-emitted as optionsRequested; TMainMenu connects that signal to its options
    // dialog.
    connect(RadiantGear1, &QToolButton::clicked, this, &TLoginGate::optionsRequested);

    // "Request under way" overlay over the whole gate.
    RectangleLogInStatus = new QFrame(this);
    RectangleLogInStatus->setObjectName(QStringLiteral("RectangleLogInStatus"));
    auto* status = new QVBoxLayout(RectangleLogInStatus);
    status->addStretch();
    TextLGStatus = new QLabel(QStringLiteral("Connecting"), RectangleLogInStatus);
    TextLGStatus->setObjectName(QStringLiteral("TextLGStatus"));
    TextLGStatus->setAlignment(Qt::AlignCenter);
    AniIndicatorLogin = new QProgressBar(RectangleLogInStatus);
    AniIndicatorLogin->setObjectName(QStringLiteral("AniIndicatorLogin"));
    AniIndicatorLogin->setTextVisible(false);
    AniIndicatorLogin->setFixedWidth(200);
    AniIndicatorLogin->setRange(0, 1); // stopped; a 0..0 range animates it
    RadiantX2 = new QToolButton(RectangleLogInStatus);
    RadiantX2->setObjectName(QStringLiteral("RadiantX2"));
    RadiantX2->setText(QString(QChar(0x2715))); // cross
    RadiantX2->setToolTip(QStringLiteral("Abort"));
    RadiantX2->setStyleSheet(QStringLiteral("#RadiantX2 { color: red; font-weight: bold; }"));
    status->addWidget(TextLGStatus, 0, Qt::AlignHCenter);
    status->addWidget(AniIndicatorLogin, 0, Qt::AlignHCenter);
    status->addWidget(RadiantX2, 0, Qt::AlignHCenter);
    status->addStretch();
    // The overlay stays hidden until setRequestShown(true).
    RectangleLogInStatus->hide();

    Flow = new TLoginFlow(*this, this);
    connect(RadiantX2, &QToolButton::clicked, Flow, &TLoginFlow::RadiantX2Click);
    connect(ButtonSubmit, &QPushButton::clicked, Flow, &TLoginFlow::ButtonSubmitClick);
    for (QLineEdit* e :
         {EditUsername, EditPassword, EditPasswordAgain, EditEmail, EditEmailAgain}) {
        // Enter in any of the five edits submits only while the submit button is enabled, so it
        // follows whatever setSubmitEnabled last set.
        connect(e, &QLineEdit::returnPressed, this, [this] {
            if (ButtonSubmit->isEnabled())
                Flow->ButtonSubmitClick();
        });
    }

    // "Registry" is the tab selected in the layout.
    TabControlLoginGate->setCurrentWidget(TabItem2);
    // currentChanged is connected only after the switch to Registry, so that switch ran no
    // handler. This explicit call places the shared controls and sets the Registry tab order once.
    TabControlLoginGateChange();
    connect(TabControlLoginGate, &QTabWidget::currentChanged, this,
            [this](int) { TabControlLoginGateChange(); });
    // tabBarClicked fires even when the clicked tab is already current, unlike currentChanged. An
    // index of -1 (a click outside any tab) matches neither page and is ignored.
    connect(TabControlLoginGate, &QTabWidget::tabBarClicked, this, [this](int index) {
        if (index == TabControlLoginGate->indexOf(TabItem1))
            Flow->TabItem1Click();
        else if (index == TabControlLoginGate->indexOf(TabItem2))
            Flow->TabItem2Click();
    });
}

// The two slot layouts stay empty until moveSharedControls puts the shared edits above the
// auto-login box and the submit button below the reset link.
void TLoginGate::buildLoginTab() {
    auto* l = new QVBoxLayout(TabItem1);
    loginSharedSlot_ = new QVBoxLayout;
    l->addLayout(loginSharedSlot_);
    CheckBoxAutoLogin = new QCheckBox(QStringLiteral("Enable Auto Login?"), TabItem1);
    CheckBoxAutoLogin->setObjectName(QStringLiteral("CheckBoxAutoLogin"));
    CheckBoxAutoLogin->setToolTip(QStringLiteral(
        "Auto Log in would save your password and auto log you in next time you start TARN."));
    l->addWidget(CheckBoxAutoLogin);
    LabelPWReset = new QLabel(QStringLiteral("Forgot Password?"), TabItem1);
    LabelPWReset->setObjectName(QStringLiteral("LabelPWReset"));
    LabelPWReset->setCursor(Qt::PointingHandCursor);
    // QLabel has no click signal, so the gate filters the label's mouse events in eventFilter.
    LabelPWReset->installEventFilter(this);
    l->addWidget(LabelPWReset);
    loginButtonSlot_ = new QVBoxLayout;
    l->addLayout(loginButtonSlot_);
    l->addStretch();
}

// The confirmation and email edits live only on this tab; the username, password and submit
// controls are lent to it through registrySharedSlot_ and registryButtonSlot_.
void TLoginGate::buildRegistryTab() {
    auto* l = new QVBoxLayout(TabItem2);
    l->addWidget(makeHint(TabItem2, QStringLiteral("Username can contain A to Z, a to z, 0 to 9,  "
                                                   "and _. Max 16 characters long.")));
    registrySharedSlot_ = new QVBoxLayout;
    l->addLayout(registrySharedSlot_);
    l->addWidget(
        makeHint(TabItem2, QStringLiteral("Your password can contain any character and up to 16 "
                                          "long. You would need to re-enter your password in the "
                                          "box below too.")));
    EditPasswordAgain = makeEdit(TabItem2, "EditPasswordAgain", QStringLiteral("Password confirm"),
                                 kNameAndPasswordLimit, true);
    l->addWidget(EditPasswordAgain);
    l->addWidget(
        makeHint(TabItem2, QStringLiteral("Email Address is optional it use for password reset "
                                          "process. If you supply one you would need to re-trype "
                                          "it in the box below too.")));
    EditEmail = makeEdit(TabItem2, "EditEmail", QStringLiteral("Email"), kEmailLimit, false);
    EditEmailAgain =
        makeEdit(TabItem2, "EditEmailAgain", QStringLiteral("Email confirm"), kEmailLimit, false);
    l->addWidget(EditEmail);
    l->addWidget(EditEmailAgain);
    registryButtonSlot_ = new QVBoxLayout;
    l->addLayout(registryButtonSlot_);
    l->addStretch();
}

// This compares the current tab's caption, so it must match the text passed to addTab. With no
// current tab, currentIndex is -1, tabText returns an empty string, and the result is false.
bool TLoginGate::registryTabActive() const {
    return TabControlLoginGate->tabText(TabControlLoginGate->currentIndex()) ==
           QStringLiteral("Registry");
}

// Reparenting each control to `tab` makes the old tab's layout drop it, since a layout removes a
// widget that leaves its parent. setParent also hides a widget, which is why all three are shown
// again at the end.
void TLoginGate::moveSharedControls(QWidget* tab) {
    const bool login = tab == TabItem1;
    QVBoxLayout* shared = login ? loginSharedSlot_ : registrySharedSlot_;
    QVBoxLayout* button = login ? loginButtonSlot_ : registryButtonSlot_;
    for (QWidget* w : {static_cast<QWidget*>(EditUsername), static_cast<QWidget*>(EditPassword),
                       static_cast<QWidget*>(ButtonSubmit)}) {
        w->setParent(tab);
    }
    // Each slot holds nothing else, so the shared controls always land at the same spot in their
    // tab.
    shared->addWidget(EditUsername);
    shared->addWidget(EditPassword);
    button->addWidget(ButtonSubmit);
    for (QWidget* w : {static_cast<QWidget*>(EditUsername), static_cast<QWidget*>(EditPassword),
                       static_cast<QWidget*>(ButtonSubmit)}) {
        w->show();
    }
}

// The constructor calls this once, and every currentChanged calls it again. Each call rebuilds the
// keyboard focus chain for the tab that is now current.
void TLoginGate::TabControlLoginGateChange() {
    QWidget* tab = TabControlLoginGate->currentWidget();
    moveSharedControls(tab);
    if (tab == TabItem1) {
        // The Login chain is Username → Password → auto-login box → Submit; the reset label is not
        // in it.
        QWidget::setTabOrder(EditUsername, EditPassword);
        QWidget::setTabOrder(EditPassword, CheckBoxAutoLogin);
        QWidget::setTabOrder(CheckBoxAutoLogin, ButtonSubmit);
    } else {
        QWidget::setTabOrder(EditUsername, EditPassword);
        QWidget::setTabOrder(EditPassword, EditPasswordAgain);
        QWidget::setTabOrder(EditPasswordAgain, EditEmail);
        QWidget::setTabOrder(EditEmail, EditEmailAgain);
        QWidget::setTabOrder(EditEmailAgain, ButtonSubmit);
    }
    // Focus goes to the username edit, which heads both chains.
    EditUsername->setFocus();
}

// ---- The controls as the login flow sees them ----

QLineEdit* TLoginGate::edit(TLoginField field) const {
    // Maps each field to the edit that holds it.
    switch (field) {
    case TLoginField::Username:
        return EditUsername;
    case TLoginField::Password:
        return EditPassword;
    case TLoginField::PasswordAgain:
        return EditPasswordAgain;
    case TLoginField::Email:
        return EditEmail;
    case TLoginField::EmailAgain:
        return EditEmailAgain;
    }
    // This is reached only for a value outside the five enumerators, for example an integer cast
    // to TLoginField; the username edit is used then.
    return EditUsername;
}

QString TLoginGate::fieldText(TLoginField field) const {
    return edit(field)->text();
}

void TLoginGate::focusField(TLoginField field) {
    edit(field)->setFocus();
}

void TLoginGate::setUsernameText(const QString& text) {
    EditUsername->setText(text);
}

// If Login was not already current, this fires currentChanged, which moves the shared controls and
// resets focus.
void TLoginGate::selectLoginTab() {
    TabControlLoginGate->setCurrentWidget(TabItem1);
}

bool TLoginGate::autoLoginChecked() const {
    return CheckBoxAutoLogin->isChecked();
}

void TLoginGate::setAutoLoginChecked(bool checked) {
    CheckBoxAutoLogin->setChecked(checked);
}

void TLoginGate::setResponseText(const QString& text) {
    LabelHttpResponse->setText(text);
}

void TLoginGate::setSubmitEnabled(bool enabled) {
    ButtonSubmit->setEnabled(enabled);
}

void TLoginGate::setRequestShown(bool shown) {
    // The geometry is refreshed on each call because the overlay sits outside any layout. raise
    // puts it above the panel, so clicks land on the overlay instead of the controls beneath it.
    RectangleLogInStatus->setGeometry(rect());
    RectangleLogInStatus->setVisible(shown);
    if (shown)
        RectangleLogInStatus->raise();
    // A 0..0 range turns QProgressBar into a busy indicator; 0..1 stops it.
    AniIndicatorLogin->setRange(0, shown ? 0 : 1);
}

bool TLoginGate::gateHidden() const {
    return isHidden();
}

void TLoginGate::hideGate() {
    hide();
}

// Prompts with an empty default and returns gui::InputBox's result unchanged.
QString TLoginGate::askPasswordResetEmail() {
    return gui::InputBox(
        QStringLiteral("Password Reset"),
        QStringLiteral("Type in your email address registry with this account in order to reset "
                       "your password."),
        QString());
}

void TLoginGate::showMessage(const QString& text) {
    gui::ShowMessage(text);
}

// ---- Events ----

bool TLoginGate::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on the reset label counts. The signal is emitted before the flow
    // is told, and returning true keeps the label from processing the event itself. Every other
    // event goes to the base filter.
    if (watched == LabelPWReset && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit passwordResetRequested();
        Flow->LabelPWResetClick();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Keeps the overlay covering the whole gate after each resize, whether it is shown or not.
void TLoginGate::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    RectangleLogInStatus->setGeometry(rect());
}

void TLoginGate::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // The user name box is first in both tab orders: typing starts there.
    EditUsername->setFocus();
    // Automatic login, once, for a gate inside the main window.
    if (shownOnce_ || !Flow->sessionHost())
        return;
    shownOnce_ = true;
    // After the event: the window finishes showing before a request starts.
    QMetaObject::invokeMethod(Flow, &TLoginFlow::AutomaticLogin, Qt::QueuedConnection);
}

} // namespace tarn
