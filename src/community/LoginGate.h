#pragma once
// The login gate: the sign-up/log-in panel that covers the main window's
// whole client area until a login succeeds. It holds the controls, their
// texts, the tab switching and the focus, and wires the controls to its
// login flow (TLoginFlow, which runs the login itself and reaches the session
// through the main window that sets its session host). Main thread only.

#include "lobby/LoginFlow.h"

#include <QFrame>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace tarn {

class TLoginGate : public QFrame, public ILoginView {
    Q_OBJECT
public:
    explicit TLoginGate(QWidget* parent = nullptr);

    // Controls, named as the rest of the program refers to them.
    QFrame* PanelLoginGate = nullptr;
    QTabWidget* TabControlLoginGate = nullptr;
    QWidget* TabItem1 = nullptr; // "Login"
    QWidget* TabItem2 = nullptr; // "Registry"
    QLineEdit* EditUsername = nullptr;
    QLineEdit* EditPassword = nullptr;
    QLineEdit* EditPasswordAgain = nullptr;
    QLineEdit* EditEmail = nullptr;
    QLineEdit* EditEmailAgain = nullptr;
    QCheckBox* CheckBoxAutoLogin = nullptr;
    QLabel* LabelPWReset = nullptr;
    QPushButton* ButtonSubmit = nullptr;
    QLabel* LabelHttpResponse = nullptr;
    QFrame* RectangleLogInStatus = nullptr;
    QLabel* TextLGStatus = nullptr;
    QProgressBar* AniIndicatorLogin = nullptr;
    QToolButton* RadiantX2 = nullptr;
    QLabel* LabelVersion = nullptr;
    QToolButton* RadiantGear1 = nullptr;

    // The login this gate runs.
    TLoginFlow* Flow = nullptr;

    void TabControlLoginGateChange();

    // ---- ILoginView ----
    QString fieldText(TLoginField field) const override;
    void focusField(TLoginField field) override;
    void setUsernameText(const QString& text) override;
    bool registryTabActive() const override;
    void selectLoginTab() override;
    bool autoLoginChecked() const override;
    void setAutoLoginChecked(bool checked) override;
    void setResponseText(const QString& text) override;
    void setSubmitEnabled(bool enabled) override;
    // Shows or hides the "request under way" overlay with its indicator.
    void setRequestShown(bool shown) override;
    bool gateHidden() const override;
    void hideGate() override;
    QString askPasswordResetEmail() override;
    void showMessage(const QString& text) override;

signals:
    void optionsRequested();       // the gear shape
    void passwordResetRequested(); // "Forgot Password?"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* edit(TLoginField field) const;
    void buildLoginTab();
    void buildRegistryTab();
    void moveSharedControls(QWidget* tab);

    bool shownOnce_ = false;
    QVBoxLayout* loginSharedSlot_ = nullptr;
    QVBoxLayout* registrySharedSlot_ = nullptr;
    QVBoxLayout* loginButtonSlot_ = nullptr;
    QVBoxLayout* registryButtonSlot_ = nullptr;
};

} // namespace tarn
