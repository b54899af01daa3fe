#pragma once
// TFormOptions: the options dialog. The user edits the client settings, the
// console and PSP MAC lists and three account settings kept by the service
// here. It is also the program's adapter selector: it builds the list of
// network adapters the capture library can open, and the lobby's adapter
// commands, the bridge timer and the adapter imports select the bridge's
// adapter through it. Created once at start-up, then shown and hidden.
//
// The rules for typed MACs and ports live in OptionsRules, the adapter list
// in AdapterList and the account forms in lobby/AccountForms; this window
// holds the controls and runs the steps. Main thread only.

#include "gui/TarnWindow.h"
#include "lobby/AccountForms.h"
#include "shell/AdapterList.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace tarn {

class TDataModule2;
class TForm1;
class TFormMain;
class TPspAdHocModule;

class TFormOptions : public gui::TarnWindow {
    Q_OBJECT
public:
    explicit TFormOptions(QWidget* parent = nullptr);
    ~TFormOptions() override;

    // What the dialog works with. Start-up sets them from the global
    // references before FormCreate; an absent one (a failed creation step)
    // is null and what needs it does nothing.
    TFormMain* Main = nullptr;
    TForm1* Account = nullptr;
    TDataModule2* Bridge = nullptr;
    TPspAdHocModule* Psp = nullptr;
    // Where the system's adapters are read (tests point them at a folder of
    // their own).
    QString SysClassNet = QStringLiteral("/sys/class/net");
    QString UdevData = QStringLiteral("/run/udev/data");

    // The creation steps, in order (run by start-up once the references are
    // set): keep-awake and notification switches, the adapter list, the PSP
    // selector and MAC list, the saved adapters selected, the console list
    // cleaned and the bridge's console table built, the controls filled.
    void FormCreate();
    // Builds the adapter list and the selector from the system's adapters
    // and the capture devices. Throws std::runtime_error when the system's
    // adapters cannot be listed.
    void RefreshAapters();
    // The controls filled from the settings.
    void ReloadUIvalues();

    // ---- The adapter selector, for the rest of the program ----
    // Position of a capture device name in the adapter list, or -1.
    int NICIndex(const QString& name) const;
    // AdapterName of an entry; empty past the end.
    QString GetAdapterName(int index) const;
    // The selector's item texts, in order (lobby command "list adapters").
    QStringList AdapterListEntries() const;
    // Selects an entry in the selector and makes it the current adapter
    // index without applying it (the adapter imports apply it themselves).
    void SelectAdapterEntry(int index);
    // Applies the adapter selected in the selector: when it is an entry of
    // the list and not the saved adapter, it becomes the saved adapter
    // (not written to the file here) and the bridge's captures move to it.
    void UiChangeAdapterToSelect();
    // Selects entry `index` and applies it (lobby command "select adapter").
    void UiChangeAdapterToSelect(int index);
    // The same for the PSP selector and the PSP bridge.
    void UiChangePSpAdapterToSelect();
    // A console MAC the bridge added by itself (DHCP, pairing).
    void AddToMacListBox(const QString& mac);

    bool AdapterListBuilt() const { return adapterListBuilt_; }
    int CurrentAdapterIndex() const { return currentAdapterIndex_; }
    const std::vector<TNicRec>& AdapterList() const { return adapters_; }
    // Set while the controls are filled from the settings: the style list
    // change that the filling causes is not a choice of the user.
    bool Reloading = false;

    // Shows the dialog on one of its two outer tabs ("Options": its first
    // inner tab).
    void ShowAccountSettings();
    void ShowOptions();

    // ---- Handlers ----
    void ButtonClientSettingsClick(); // "Apply And Save"
    void Button1Click();              // "Reset All To Defaults"
    void ComboBox1Change();           // style list
    void Button2Click();              // appearance "Save"
    void ComboBoxFontSizeChange();
    void Button3Click(); // "Add Mac"
    void ListBoxMacListClick(QListWidgetItem* item);
    void ButtonAddPSPMacClick(); // "Add"
    void ListBoxPSPMacsClick(QListWidgetItem* item);
    void ButtonUpdatePspAdapterClick(); // PSP "Apply/Save"
    void ButtonPspSetupGuideClick();    // "How To Setup"
    void UpsateEmailOptionsClick();     // "EMail Options" "Save"
    void ButtonChangePWClick();         // "Change Password" "Save"
    void ButtonUpdateAccountClick();    // "Edit Account Information" "Save"
    void TabControl1Change();

    // The status line above the tabs; an empty text hides it.
    void setStatusText(const QString& text);
    // The page of the PSP set-up guide on the service's web host.
    static QString PspSetupGuideUrl();

    // ---- Controls ----
    QLabel* Label6 = nullptr; // status line
    QTabWidget* TabControl1 = nullptr;
    QTabWidget* TabControlAccount = nullptr;
    QTabWidget* TabControlOptions = nullptr;

    // "EMail Options"
    QRadioButton* PassResetYes = nullptr;
    QRadioButton* PassResetNo = nullptr;
    QRadioButton* EnableNewslettersYes = nullptr;
    QRadioButton* EnableNewslettersNo = nullptr;
    QRadioButton* EnableEventsYes = nullptr;
    QRadioButton* EnableEventsNo = nullptr;
    QPushButton* UpsateEmailOptions = nullptr;
    // "Change Password"
    QLineEdit* EditCurrentPW = nullptr;
    QLineEdit* EditNewPW = nullptr;
    QLineEdit* EditNewPWagain = nullptr;
    QPushButton* ButtonChangePW = nullptr;
    // "Edit Account Information"
    QLabel* LabelEmail = nullptr;
    QLineEdit* EditChangeEmail = nullptr;
    QLineEdit* EditChangeEmailAgain = nullptr;
    QLineEdit* EditChangeUsername = nullptr; // hidden
    // The service asks for the current password before it changes the
    // e-mail address.
    QLineEdit* EditAccountCurrentPW = nullptr;
    QPushButton* ButtonUpdateAccount = nullptr;

    // "Client Settings"
    QRadioButton* TARNNoSleepYes = nullptr;
    QRadioButton* TARNNoSleepNo = nullptr;
    QRadioButton* TARNNotificationYes = nullptr;
    QRadioButton* TARNNotificationNo = nullptr;
    QRadioButton* RadioButtonPmFoucsYes = nullptr;
    QRadioButton* RadioButtonPmFoucsNo = nullptr;
    QComboBox* ComboBoxAdapter = nullptr;
    QLineEdit* EditNonGamePort = nullptr;
    QLineEdit* EditGamePort = nullptr;
    QLineEdit* EditPortStartRange = nullptr;      // hidden
    QLineEdit* EditPortEndRange = nullptr;        // hidden
    QCheckBox* CheckBoxMultileAdapters = nullptr; // disabled
    QListWidget* ListBoxAdapterList = nullptr;
    QPushButton* Button1 = nullptr;              // "Reset All To Defaults"
    QPushButton* ButtonClientSettings = nullptr; // "Apply And Save"
    // "Appearance"
    QComboBox* ComboBox1 = nullptr; // styles
    QComboBox* ComboBoxFontSize = nullptr;
    QComboBox* ComboBoxFont = nullptr;
    QComboBox* ComboBoxFontColor = nullptr; // hidden
    QPushButton* Button2 = nullptr;         // "Save"
    // "Sniffer"
    QLineEdit* EditMacAddr = nullptr;
    QPushButton* Button3 = nullptr; // "Add Mac"
    QListWidget* ListBoxMacList = nullptr;
    // "PSP Settings"
    QPushButton* ButtonPspSetupGuide = nullptr;
    QComboBox* ComboBoxPspAdapter = nullptr;
    QPushButton* ButtonUpdatePspAdapter = nullptr;
    QLineEdit* EditPSPMac = nullptr;
    QPushButton* ButtonAddPSPMac = nullptr;
    QListWidget* ListBoxPSPMacs = nullptr;

    // The status line's geometry: the tab control at y 18, height 380 below
    // a shown status; at y 2, height 396 without one.
    static constexpr int kTabsTopWithStatus = 18;
    static constexpr int kTabsHeightWithStatus = 380;
    static constexpr int kTabsTopWithoutStatus = 2;
    static constexpr int kTabsHeightWithoutStatus = 396;

protected:
    void showEvent(QShowEvent* event) override; // FormShow

private:
    void buildAccountTabs();
    void buildClientSettingsTab(QWidget* page);
    void buildAppearanceTab(QWidget* page);
    void buildSnifferTab(QWidget* page);
    void buildPspTab(QWidget* page);
    void FormShow();
    // The save of "Apply And Save", the appearance "Save" and the PSP
    // "Apply/Save": the status line says when it failed, and why.
    bool saveSettings(const QString& successText);
    // The account buttons refuse while the login gate is shown.
    bool loggedInForAccountForm();
    void postAccountForm(QPushButton* button, const char* path, const TFormFields& fields,
                         std::function<void(const QString& reply)> after);
    TMailOptions mailOptions() const;
    QStringList captureNames() const;
    QStringList captureDescriptions() const;

    std::vector<TNicRec> adapters_;
    bool adapterListBuilt_ = false;
    int currentAdapterIndex_ = -1;
    QList<QPointer<TAccountRequest>> requests_;
};

} // namespace tarn
