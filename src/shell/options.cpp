/*
 * Builds and runs the options dialog: an outer tab widget with the account pages at index 0 and an
 * Options page at index 1, whose inner tabs hold client settings, appearance, console MACs and PSP
 * settings. The constructor only lays out the widgets. FormCreate, run once after the bridge
 * modules exist, fills the adapter selectors and MAC lists and calls ReloadUIvalues to show the
 * saved settings. FormShow refreshes the account fields and MAC lists each time the program shows
 * the dialog. Settings buttons write ClientSettings and save through saveSettings, and the account
 * pages post forms through postAccountForm; both report in the status label above the tabs.
 */
#include "options.h"

#include "ClientSettings.h"
#include "OptionsRules.h"
#include "Styles.h"
#include "SystemCriticalU.h"
#include "account.h"
#include "bridge/PspAdHoc.h"
#include "bridge/SnifferModule.h"
#include "common/ErrorLog.h"
#include "common/ExceptionName.h"
#include "community/LoginGate.h"
#include "community/mainUI.h"
#include "gui/Dialogs.h"
#include "lobby/Endpoints.h"
#include "lobby/LobbyCipher.h"
#include "platform/OpenUrl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace tarn {
namespace {

// The window has a fixed size; setStatusText places the tab widget by absolute geometry derived
// from these and the kTabs* constants.
constexpr int kWidth = 600;
constexpr int kHeight = 400;

const QString kSavedClientSettings =
    QStringLiteral("Saved Settings successful. If port settings change reboot require to apply");
const QString kSavedAppearance = QStringLiteral("Saved Settings successful.");

// Sets the object name and hands the widget back, so creation and naming fit in one expression.
// These names are what findChild lookups such as "ComboBoxFontSize" search for.
template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Plain text, so a caption is never interpreted as rich text.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A "Yes"/"No" pair of radio buttons in a group of its own, on one row.
QWidget* yesNoRow(QWidget* page, QRadioButton*& yes, const char* yesName, QRadioButton*& no,
                  const char* noName) {
    // Each pair gets its own row widget and button group, so Yes and No exclude each other within
    // that row only and not across the page. The two pointers are written back through the
    // reference parameters.
    auto* row = new QWidget(page);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    yes = named(new QRadioButton(QStringLiteral("Yes"), row), yesName);
    no = named(new QRadioButton(QStringLiteral("No"), row), noName);
    auto* group = new QButtonGroup(row);
    group->addButton(yes);
    group->addButton(no);
    layout->addWidget(yes);
    layout->addWidget(no);
    layout->addStretch();
    return row;
}

// Checks the button of the pair that says `value`.
void setYesNo(QRadioButton* yes, QRadioButton* no, bool value) {
    (value ? yes : no)->setChecked(true);
}

// What a pair says; nullopt while neither button is checked.
std::optional<bool> yesNoValue(const QRadioButton* yes, const QRadioButton* no) {
    // An unanswered pair gives nullopt rather than false, so mailOptions can tell it apart from
    // No.
    if (yes->isChecked())
        return true;
    if (no->isChecked())
        return false;
    return std::nullopt;
}

// The validator accepts 0 to 65535, and five characters is the widest such number. An empty box
// can still remain, which the Apply And Save handler treats as keeping the setting.
QLineEdit* portBox(QWidget* parent, const char* name) {
    auto* box = named(new QLineEdit(parent), name);
    box->setValidator(new QIntValidator(0, 65535, box));
    box->setMaxLength(5);
    return box;
}

QLineEdit* passwordBox(QWidget* parent, const char* name) {
    auto* box = named(new QLineEdit(parent), name);
    box->setEchoMode(QLineEdit::Password);
    return box;
}

// A button at the right end of a row of its own.
QHBoxLayout* buttonRow(QPushButton* button) {
    // The stretch comes first, so the button sits at the right end of the row.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    return row;
}

// Created without a parent; addTab later reparents the page into its tab widget.
QWidget* namedPage(const char* name) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    return page;
}

} // namespace

// Account pages are added before the Options page, which puts them at outer index 0 and Options at
// index 1; ShowAccountSettings and ShowOptions select by those positions.
TFormOptions::TFormOptions(QWidget* parent)
    : TarnWindow(QStringLiteral("FormOptions"), QStringLiteral("Account Settings/Options"),
                 parent) {
    setFixedSize(kWidth, kHeight);

    Label6 = named(new QLabel(this), "Label6");
    Label6->setTextFormat(Qt::PlainText); // the service's replies are shown as they are
    // The label fills the strip above the tab widget and stays hidden until setStatusText receives
    // text.
    Label6->setGeometry(6, 1, kWidth - 12, kTabsTopWithStatus - 2);
    Label6->hide();

    TabControl1 = named(new QTabWidget(this), "TabControl1");
    TabControl1->setGeometry(2, kTabsTopWithoutStatus, kWidth - 4, kTabsHeightWithoutStatus);
    // Switching outer tabs clears any status text left from the previous page.
    connect(TabControl1, &QTabWidget::currentChanged, this, [this] { TabControl1Change(); });

    buildAccountTabs();

    auto* optionsPage = namedPage("TabItemOptions");
    auto* optionsLayout = new QVBoxLayout(optionsPage);
    TabControlOptions = named(new QTabWidget(optionsPage), "TabControlOptions");
    optionsLayout->addWidget(TabControlOptions);
    auto* clientPage = namedPage("TabItemClientSettings");
    auto* appearancePage = namedPage("TabItemAppearance");
    auto* snifferPage = namedPage("TabItemSniffer");
    auto* voicePage = namedPage("TabItemVoiceChat");
    auto* pspPage = namedPage("TabItemPspSettings");
    TabControlOptions->addTab(clientPage, QStringLiteral("Client Settings"));
    TabControlOptions->addTab(appearancePage, QStringLiteral("Appearance"));
    TabControlOptions->addTab(snifferPage, QStringLiteral("Sniffer"));
    // Voice chat has no effect in this program; its tab stays hidden.
    TabControlOptions->setTabVisible(
        TabControlOptions->addTab(voicePage, QStringLiteral("Voice Chat")), false);
    TabControlOptions->addTab(pspPage, QStringLiteral("PSP Settings"));
    // The pages are filled after every tab is added. Because the hidden voice page keeps its slot,
    // PSP Settings sits at inner index 4.
    buildClientSettingsTab(clientPage);
    buildAppearanceTab(appearancePage);
    buildSnifferTab(snifferPage);
    buildPspTab(pspPage);
    TabControl1->addTab(optionsPage, QStringLiteral("Options"));
}

// Entries already null belong to requests that no longer exist and are skipped.
TFormOptions::~TFormOptions() {
    // A reply that arrives later finds no window.
    for (const QPointer<TAccountRequest>& request : requests_)
        if (request)
            request->abort();
}

void TFormOptions::buildAccountTabs() {
    auto* accountPage = namedPage("TabItemAccountSettings");
    auto* accountLayout = new QVBoxLayout(accountPage);
    TabControlAccount = named(new QTabWidget(accountPage), "TabControlAccount");
    accountLayout->addWidget(TabControlAccount);

    auto* mail = namedPage("TabItemEmailOptions");
    auto* mailForm = new QFormLayout(mail);
    mailForm->addRow(caption(QStringLiteral("Enable password reset by email?"), mail),
                     yesNoRow(mail, PassResetYes, "PassResetYes", PassResetNo, "PassResetNo"));
    mailForm->addRow(caption(QStringLiteral("Enable Newsletters sent to your email?"), mail),
                     yesNoRow(mail, EnableNewslettersYes, "EnableNewslettersYes",
                              EnableNewslettersNo, "EnableNewslettersNo"));
    mailForm->addRow(
        caption(QStringLiteral("Enable events sent to your email?"), mail),
        yesNoRow(mail, EnableEventsYes, "EnableEventsYes", EnableEventsNo, "EnableEventsNo"));
    // Each account page has its own Save button, and each posts its own form.
    UpsateEmailOptions = named(new QPushButton(QStringLiteral("Save"), mail), "UpsateEmailOptions");
    mailForm->addRow(buttonRow(UpsateEmailOptions));
    connect(UpsateEmailOptions, &QPushButton::clicked, this, [this] { UpsateEmailOptionsClick(); });
    TabControlAccount->addTab(mail, QStringLiteral("EMail Options"));

    auto* password = namedPage("TabItemChangePassword");
    auto* passwordForm = new QFormLayout(password);
    EditCurrentPW = passwordBox(password, "EditCurrentPW");
    EditNewPW = passwordBox(password, "EditNewPW");
    EditNewPWagain = passwordBox(password, "EditNewPWagain");
    passwordForm->addRow(caption(QStringLiteral("Current Password"), password), EditCurrentPW);
    passwordForm->addRow(caption(QStringLiteral("New password"), password), EditNewPW);
    passwordForm->addRow(caption(QStringLiteral("New Password again"), password), EditNewPWagain);
    ButtonChangePW = named(new QPushButton(QStringLiteral("Save"), password), "ButtonChangePW");
    passwordForm->addRow(buttonRow(ButtonChangePW));
    connect(ButtonChangePW, &QPushButton::clicked, this, [this] { ButtonChangePWClick(); });
    TabControlAccount->addTab(password, QStringLiteral("Change Password"));

    auto* edit = namedPage("TabItemEditAccount");
    auto* editForm = new QFormLayout(edit);
    // Filled by FormShow, and again after a successful account update.
    LabelEmail = named(caption(QString(), edit), "LabelEmail");
    editForm->addRow(LabelEmail);
    EditChangeEmail = named(new QLineEdit(edit), "EditChangeEmail");
    EditChangeEmailAgain = named(new QLineEdit(edit), "EditChangeEmailAgain");
    EditChangeUsername = named(new QLineEdit(edit), "EditChangeUsername");
    EditAccountCurrentPW = passwordBox(edit, "EditAccountCurrentPW");
    editForm->addRow(caption(QStringLiteral("Change/Add email"), edit), EditChangeEmail);
    editForm->addRow(caption(QStringLiteral("Change/Add email again"), edit), EditChangeEmailAgain);
    auto* usernameCaption = caption(QStringLiteral("Change username"), edit);
    editForm->addRow(usernameCaption, EditChangeUsername);
    // The username row is laid out but hidden; ButtonUpdateAccountClick still reads its box and
    // sends it.
    usernameCaption->hide();
    EditChangeUsername->hide();
    editForm->addRow(caption(QStringLiteral("Current password"), edit), EditAccountCurrentPW);
    ButtonUpdateAccount =
        named(new QPushButton(QStringLiteral("Save"), edit), "ButtonUpdateAccount");
    editForm->addRow(buttonRow(ButtonUpdateAccount));
    connect(ButtonUpdateAccount, &QPushButton::clicked, this,
            [this] { ButtonUpdateAccountClick(); });
    TabControlAccount->addTab(edit, QStringLiteral("Edit Account Information"));

    TabControl1->addTab(accountPage, QStringLiteral("Account Settings"));
}

void TFormOptions::buildClientSettingsTab(QWidget* page) {
    auto* grid = new QGridLayout(page);
    // `row` advances only after the value column, so each caption and its control share one grid
    // row.
    int row = 0;
    grid->addWidget(
        caption(QStringLiteral("Keep computer from sleeping while TARN is running?"), page), row,
        0);
    grid->addWidget(
        yesNoRow(page, TARNNoSleepYes, "TARNNoSleepYes", TARNNoSleepNo, "TARNNoSleepNo"), row++, 1);
    // Starting values before FormCreate: no-sleep off, notifications on, PM focus on.
    // ReloadUIvalues later sets all three pairs from the settings.
    TARNNoSleepNo->setChecked(true);
    grid->addWidget(caption(QStringLiteral("Show TARN notifications? "), page), row, 0);
    grid->addWidget(yesNoRow(page, TARNNotificationYes, "TARNNotificationYes", TARNNotificationNo,
                             "TARNNotificationNo"),
                    row++, 1);
    TARNNotificationYes->setChecked(true);
    grid->addWidget(caption(QStringLiteral("On Private Message turn foucs to PM window?"), page),
                    row, 0);
    grid->addWidget(yesNoRow(page, RadioButtonPmFoucsYes, "RadioButtonPmFoucsYes",
                             RadioButtonPmFoucsNo, "RadioButtonPmFoucsNo"),
                    row++, 1);
    RadioButtonPmFoucsYes->setChecked(true);

    // The adapter names are long: the selector takes the whole row.
    auto* adapterRow = new QHBoxLayout;
    adapterRow->addWidget(caption(QStringLiteral("Network Adapter"), page));
    ComboBoxAdapter = named(new QComboBox(page), "ComboBoxAdapter");
    ComboBoxAdapter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // A 20-character minimum width together with stretch factor 1 lets the selector take the rest
    // of the row.
    ComboBoxAdapter->setMinimumContentsLength(20);
    adapterRow->addWidget(ComboBoxAdapter, 1);
    grid->addLayout(adapterRow, row++, 0, 1, 2);

    grid->addWidget(caption(QStringLiteral("Non game traffic port."), page), row, 0);
    EditNonGamePort = portBox(page, "EditNonGamePort");
    grid->addWidget(EditNonGamePort, row++, 1);
    grid->addWidget(caption(QStringLiteral("Game traffic port."), page), row, 0);
    EditGamePort = portBox(page, "EditGamePort");
    grid->addWidget(EditGamePort, row++, 1);
    // The port range boxes are never shown, but Apply And Save still reads them and Reset All To
    // Defaults sets them to "0".
    EditPortStartRange = portBox(page, "EditPortStartRange");
    EditPortEndRange = portBox(page, "EditPortEndRange");
    EditPortStartRange->hide();
    EditPortEndRange->hide();

    // Several adapters at once are not offered: the box stays disabled.
    CheckBoxMultileAdapters =
        named(new QCheckBox(QStringLiteral("Enable multiple adapters selection."), page),
              "CheckBoxMultileAdapters");
    CheckBoxMultileAdapters->setEnabled(false);
    grid->addWidget(CheckBoxMultileAdapters, row++, 0, 1, 2);
    ListBoxAdapterList = named(new QListWidget(page), "ListBoxAdapterList");
    ListBoxAdapterList->setEnabled(false);
    ListBoxAdapterList->setMaximumHeight(60);
    grid->addWidget(ListBoxAdapterList, row++, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    Button1 = named(new QPushButton(QStringLiteral("Reset All To Defaults"), page), "Button1");
    ButtonClientSettings =
        named(new QPushButton(QStringLiteral("Apply And Save"), page), "ButtonClientSettings");
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(ButtonClientSettings);
    grid->addLayout(buttons, row++, 0, 1, 2);
    // The stretch on the row below the buttons keeps all controls packed at the top.
    grid->setRowStretch(row, 1);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(ButtonClientSettings, &QPushButton::clicked, this,
            [this] { ButtonClientSettingsClick(); });
}

void TFormOptions::buildAppearanceTab(QWidget* page) {
    auto* form = new QFormLayout(page);
    ComboBox1 = named(new QComboBox(page), "ComboBox1");
    // The position of each style in this list is the styleIndex that Button2Click saves and
    // ReloadUIvalues selects by.
    ComboBox1->addItems(styles::OfferedStyleNames());
    form->addRow(caption(QStringLiteral("Style"), page), ComboBox1);
    ComboBoxFontSize = named(new QComboBox(page), "ComboBoxFontSize");
    // Only 12, 14 and 16 are offered; ReloadUIvalues leaves the selection unchanged for any other
    // stored size.
    ComboBoxFontSize->addItems({QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16")});
    form->addRow(caption(QStringLiteral("Font Size"), page), ComboBoxFontSize);
    ComboBoxFont = named(new QComboBox(page), "ComboBoxFont");
    ComboBoxFont->addItems(
        {QStringLiteral("Segoe UI"), QStringLiteral("Arial"), QStringLiteral("Impact")});
    form->addRow(caption(QStringLiteral("Font Family"), page), ComboBoxFont);
    ComboBoxFontColor = named(new QComboBox(page), "ComboBoxFontColor");
    // The colour row is hidden, but Button2Click still saves its text. Index 4 selects "White".
    ComboBoxFontColor->addItems({"Blue", "Black", "Lightblue", "Yellow", "White", "Red", "Green",
                                 "Pink", "Lime", "Silver", "White"});
    ComboBoxFontColor->setCurrentIndex(4);
    auto* colorCaption = caption(QStringLiteral("Font Color"), page);
    form->addRow(colorCaption, ComboBoxFontColor);
    colorCaption->hide();
    ComboBoxFontColor->hide();
    Button2 = named(new QPushButton(QStringLiteral("Save"), page), "Button2");
    form->addRow(buttonRow(Button2));
    // currentIndexChanged also fires on changes the program makes, which is why ComboBox1Change
    // checks Reloading.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(ComboBoxFontSize, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxFontSizeChange(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TFormOptions::buildSnifferTab(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(caption(QStringLiteral("PS2/3 Mac Address"), page));
    EditMacAddr = named(new QLineEdit(page), "EditMacAddr");
    // Seventeen characters fit six two-digit groups with five separators.
    EditMacAddr->setMaxLength(17);
    row->addWidget(EditMacAddr, 1);
    Button3 = named(new QPushButton(QStringLiteral("Add Mac"), page), "Button3");
    row->addWidget(Button3);
    layout->addLayout(row);
    layout->addWidget(caption(QStringLiteral("Click on Mac to remove it."), page));
    ListBoxMacList = named(new QListWidget(page), "ListBoxMacList");
    layout->addWidget(ListBoxMacList, 1);
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // Pressing Enter in the box adds the address just as the button does.
    connect(EditMacAddr, &QLineEdit::returnPressed, this, [this] { Button3Click(); });
    connect(ListBoxMacList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ListBoxMacListClick(item); });
}

void TFormOptions::buildPspTab(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    ButtonPspSetupGuide =
        named(new QPushButton(QStringLiteral("How To Setup"), page), "ButtonPspSetupGuide");
    auto* guideRow = new QHBoxLayout;
    guideRow->addWidget(ButtonPspSetupGuide);
    guideRow->addStretch();
    layout->addLayout(guideRow);
    auto* adapterRow = new QHBoxLayout;
    adapterRow->addWidget(caption(QStringLiteral("PSP Network Adapter"), page));
    ComboBoxPspAdapter = named(new QComboBox(page), "ComboBoxPspAdapter");
    ComboBoxPspAdapter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxPspAdapter->setMinimumContentsLength(20);
    adapterRow->addWidget(ComboBoxPspAdapter, 1);
    ButtonUpdatePspAdapter =
        named(new QPushButton(QStringLiteral("Apply/Save"), page), "ButtonUpdatePspAdapter");
    adapterRow->addWidget(ButtonUpdatePspAdapter);
    layout->addLayout(adapterRow);
    auto* macRow = new QHBoxLayout;
    macRow->addWidget(caption(QStringLiteral("PSP Mac Address"), page));
    EditPSPMac = named(new QLineEdit(page), "EditPSPMac");
    EditPSPMac->setMaxLength(17);
    macRow->addWidget(EditPSPMac, 1);
    ButtonAddPSPMac = named(new QPushButton(QStringLiteral("Add"), page), "ButtonAddPSPMac");
    macRow->addWidget(ButtonAddPSPMac);
    layout->addLayout(macRow);
    ListBoxPSPMacs = named(new QListWidget(page), "ListBoxPSPMacs");
    layout->addWidget(ListBoxPSPMacs, 1);
    connect(ButtonPspSetupGuide, &QPushButton::clicked, this,
            [this] { ButtonPspSetupGuideClick(); });
    connect(ButtonUpdatePspAdapter, &QPushButton::clicked, this,
            [this] { ButtonUpdatePspAdapterClick(); });
    connect(ButtonAddPSPMac, &QPushButton::clicked, this, [this] { ButtonAddPSPMacClick(); });
    // Same as the console tab: Enter adds, and clicking a list entry offers its removal.
    connect(EditPSPMac, &QLineEdit::returnPressed, this, [this] { ButtonAddPSPMacClick(); });
    connect(ListBoxPSPMacs, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ListBoxPSPMacsClick(item); });
}

// ---- Creation ----

void TFormOptions::FormCreate() {
    // 1. The window has its own taskbar button (a top-level window).
    // 2. The switches the settings turn off.
    if (!ClientSettings.noSleep())
        TARNNoSleepNo->setChecked(true);
    if (!ClientSettings.showNotifications())
        TARNNotificationNo->setChecked(true);

    // 3. The adapter list. Without the system's list the selector offers the
    // capture devices, and choosing one changes nothing until the next start.
    try {
        // RefreshAapters throws when the system adapter list cannot be read. In that case
        // adapters_ stays empty and the selector shows capture devices instead, each by its
        // description or, where the description is missing or empty, by its name. Because
        // adapters_ is empty, the bound check in UiChangeAdapterToSelect returns for any position,
        // so a choice changes nothing. adapterListBuilt_ is also passed to NICIndex together with
        // the capture names.
        RefreshAapters();
        adapterListBuilt_ = true;
    } catch (const std::exception& e) {
        ErrorLog().append(QStringLiteral("Class: ") + ExceptionClassName(e) +
                          QStringLiteral("Message: ") + QString::fromLocal8Bit(e.what()));
        adapterListBuilt_ = false;
        adapters_.clear();
        ComboBoxAdapter->clear();
        const QStringList names = captureNames();
        const QStringList descriptions = captureDescriptions();
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString d = i < descriptions.size() ? descriptions.at(i) : QString();
            ComboBoxAdapter->addItem(d.isEmpty() ? names.at(i) : d);
        }
        // -1 leaves no entry selected until a saved name matches below.
        ComboBoxAdapter->setCurrentIndex(-1);
    }

    // 4. The PSP selector offers the same entries; the PSP list as loaded.
    ComboBoxPspAdapter->clear();
    // Copies the adapter selector's texts, so both selectors list the same entries at the same
    // positions. UiChangePSpAdapterToSelect relies on this when it indexes adapters_ with the PSP
    // selector's position.
    ComboBoxPspAdapter->addItems(AdapterListEntries());
    ComboBoxPspAdapter->setCurrentIndex(-1);
    ListBoxPSPMacs->clear();
    if (Psp)
        ListBoxPSPMacs->addItems(Psp->PspMacList);

    // 5-6. The saved adapters selected.
    if (const int i = NICIndex(ClientSettings.pspAdapterName()); i >= 0)
        ComboBoxPspAdapter->setCurrentIndex(i);
    // A saved name that is not found (-1) leaves the selector empty, and currentAdapterIndex_ is
    // set only on a match.
    if (const int i = NICIndex(ClientSettings.adapterName()); i >= 0) {
        ComboBoxAdapter->setCurrentIndex(i);
        currentAdapterIndex_ = i;
    }

    // 7. The console list cleaned and the bridge's console table built from
    // it, so that a listed console is served from the first frame.
    ListBoxMacList->clear();
    if (Bridge) {
        // The list is cleaned in place before it is shown and before InitPs2Mac, so the list box
        // and the bridge's table start from the same entries.
        CleanConsoleMacList(Bridge->Ps2MacList);
        ListBoxMacList->addItems(Bridge->Ps2MacList);
        Bridge->InitPs2Mac();
    }

    // 8. The controls show the settings.
    ReloadUIvalues();
}

// Throws rather than returning an empty list, so FormCreate can take its capture-device fallback;
// the message names the path that could not be read.
void TFormOptions::RefreshAapters() {
    const auto system = platform::TryListNetworkAdapters(SysClassNet, UdevData);
    if (!system)
        throw std::runtime_error("the network adapters could not be listed: " +
                                 SysClassNet.toStdString() + " cannot be read");
    ComboBoxAdapter->clear();
    // The selector items and adapters_ come from the same join, so a selector position is an index
    // into adapters_.
    adapters_ = JoinAdapters(*system, captureNames(), captureDescriptions());
    ComboBoxAdapter->addItems(AdapterSelectorItems(adapters_));
    // No adapter is chosen until the settings or the user choose one.
    ComboBoxAdapter->setCurrentIndex(-1);
}

void TFormOptions::ReloadUIvalues() {
    // Set before the style is selected, so ComboBox1Change swallows the change this call causes.
    // For example, with saved index 2 and the list at -1, setCurrentIndex(2) emits one change;
    // ComboBox1Change sees the flag, clears it and returns. Had the list already shown 2, no
    // signal would fire and the check below clears the flag.
    Reloading = true;
    // Any stored size other than 12, 14 or 16 gives -1, and the size selector keeps its position.
    const int sizeIndex = ChatTextSettings.Size == 12   ? 0
                          : ChatTextSettings.Size == 14 ? 1
                          : ChatTextSettings.Size == 16 ? 2
                                                        : -1;
    // Selecting a size also runs ComboBoxFontSizeChange, which passes the index on to the main
    // window's size selector.
    if (sizeIndex >= 0)
        ComboBoxFontSize->setCurrentIndex(sizeIndex);
    if (const int family = ComboBoxFont->findText(ClientSettings.chatFontFamily()); family >= 0)
        ComboBoxFont->setCurrentIndex(family);
    const int style = ClientSettings.styleIndex();
    const int before = ComboBox1->currentIndex();
    // A saved index past the end of the style list is ignored.
    if (style < ComboBox1->count())
        ComboBox1->setCurrentIndex(style);
    // The change the filling makes is the one the flag swallows; when the
    // list already showed that style there was none, and the user's first
    // choice must not be swallowed instead.
    if (ComboBox1->currentIndex() == before)
        Reloading = false;
    EditNonGamePort->setText(QString::number(ClientSettings.nonGamePort()));
    EditGamePort->setText(QString::number(ClientSettings.gameTrafficPort()));
    setYesNo(TARNNoSleepYes, TARNNoSleepNo, ClientSettings.noSleep());
    setYesNo(TARNNotificationYes, TARNNotificationNo, ClientSettings.showNotifications());
    setYesNo(RadioButtonPmFoucsYes, RadioButtonPmFoucsNo, ClientSettings.pmFocus());
}

// Empty when there is no bridge or no game traffic capture, so callers need no null checks.
QStringList TFormOptions::captureNames() const {
    return Bridge && Bridge->GameTraffic ? Bridge->GameTraffic->AdapterNames() : QStringList();
}

QStringList TFormOptions::captureDescriptions() const {
    return Bridge && Bridge->GameTraffic ? Bridge->GameTraffic->AdapterDescriptions()
                                         : QStringList();
}

// ---- The adapter selector ----

int TFormOptions::NICIndex(const QString& name) const {
    return tarn::NICIndex(adapters_, adapterListBuilt_, captureNames(), name);
}

QString TFormOptions::GetAdapterName(int index) const {
    return tarn::GetAdapterName(adapters_, index);
}

// The adapter selector's texts in order; FormCreate copies them into the PSP selector.
QStringList TFormOptions::AdapterListEntries() const {
    QStringList items;
    for (int i = 0; i < ComboBoxAdapter->count(); ++i)
        items.append(ComboBoxAdapter->itemText(i));
    return items;
}

// Selects the entry and records it without switching the bridge; an out-of-range index is ignored.
void TFormOptions::SelectAdapterEntry(int index) {
    if (index < 0 || index >= ComboBoxAdapter->count())
        return;
    ComboBoxAdapter->setCurrentIndex(index);
    currentAdapterIndex_ = index;
}

// Applies the selected adapter. A position outside adapters_ (including -1) does nothing. A name
// equal to the saved one also does nothing, so the capture is not restarted. Otherwise the name is
// stored, and the bridge receives the stored value, so it gets exactly the text the settings keep.
// Nothing is written to disk here; the callers save afterwards.
void TFormOptions::UiChangeAdapterToSelect() {
    const int i = ComboBoxAdapter->currentIndex();
    if (i < 0 || static_cast<std::size_t>(i) >= adapters_.size())
        return;
    const QString name = adapters_[static_cast<std::size_t>(i)].AdapterName;
    if (name == ClientSettings.adapterName())
        return; // the capture already runs on it
    currentAdapterIndex_ = i;
    ClientSettings.setAdapterName(name); // the record keeps 50 characters
    if (Bridge)
        Bridge->ChangeAdapter(ClientSettings.adapterName());
}

// Selects the given position first, then applies it through the overload above; an out-of-range
// index does nothing.
void TFormOptions::UiChangeAdapterToSelect(int index) {
    if (index < 0 || index >= ComboBoxAdapter->count())
        return;
    ComboBoxAdapter->setCurrentIndex(index);
    UiChangeAdapterToSelect();
}

// Indexes adapters_ with the PSP selector's position, which holds because FormCreate filled that
// selector with the same entries. An unchanged name returns early. Otherwise the name is stored
// and the PSP module receives the name's position in the capture device list.
void TFormOptions::UiChangePSpAdapterToSelect() {
    const int i = ComboBoxPspAdapter->currentIndex();
    if (i < 0 || static_cast<std::size_t>(i) >= adapters_.size())
        return;
    const QString name = adapters_[static_cast<std::size_t>(i)].AdapterName;
    if (name == ClientSettings.pspAdapterName())
        return;
    ClientSettings.setPspAdapterName(name);
    // The PSP bridge takes the position in the bridge's device list and pins
    // the name it finds there.
    if (Psp)
        Psp->PSPAdapterChange(static_cast<int>(captureNames().indexOf(name)));
}

void TFormOptions::AddToMacListBox(const QString& mac) {
    ListBoxMacList->addItem(mac);
}

// ---- Showing ----

void TFormOptions::ShowAccountSettings() {
    // Index 0 is the account page, which the constructor adds first.
    TabControl1->setCurrentIndex(0);
    show();
    raise();
    activateWindow();
}

void TFormOptions::ShowOptions() {
    // Outer index 1 with inner index 0 opens Client Settings.
    TabControl1->setCurrentIndex(1);
    TabControlOptions->setCurrentIndex(0);
    show();
    raise();
    activateWindow();
}

// Spontaneous shows come from the window system, such as restoring a minimised window; only shows
// the program asks for refresh the fields.
void TFormOptions::showEvent(QShowEvent* event) {
    TarnWindow::showEvent(event);
    // Restoring a minimised window is no new showing.
    if (!event->spontaneous())
        FormShow();
}

void TFormOptions::FormShow() {
    // Clears the status and shows the email on file. The mail pairs follow the saved EmailSettings
    // text, where an option that is missing shows No. Every password and email box is emptied, so
    // typed passwords do not remain for the next opening.
    setStatusText(QString());
    const TLogin* login = Main ? &Main->LoginInfo : nullptr;
    LabelEmail->setText(QStringLiteral("Current email on file ") +
                        (login ? login->Email : QString()));
    if (login) {
        // When ReadEmailSettings gives nothing, the three pairs keep what they showed before.
        if (const auto mail = ReadEmailSettings(login->EmailSettings)) {
            setYesNo(PassResetYes, PassResetNo, mail->PassReset.value_or(false));
            setYesNo(EnableNewslettersYes, EnableNewslettersNo, mail->Newsletters.value_or(false));
            setYesNo(EnableEventsYes, EnableEventsNo, mail->Events.value_or(false));
        }
    }
    for (QLineEdit* box : {EditChangeEmail, EditChangeEmailAgain, EditCurrentPW, EditNewPW,
                           EditNewPWagain, EditAccountCurrentPW})
        box->clear();
    // The lists as the bridges hold them now: pairing, the DHCP responder
    // and the lobby's console removal change them while the dialog is closed.
    if (Bridge) {
        ListBoxMacList->clear();
        ListBoxMacList->addItems(Bridge->Ps2MacList);
    }
    if (Psp) {
        ListBoxPSPMacs->clear();
        ListBoxPSPMacs->addItems(Psp->PspMacList);
    }
}

void TFormOptions::TabControl1Change() {
    setStatusText(QString());
}

// Text shows the label and moves the tab widget down with a reduced height; empty text hides the
// label and restores the full height.
void TFormOptions::setStatusText(const QString& text) {
    Label6->setText(text);
    const bool shown = !text.isEmpty();
    Label6->setVisible(shown);
    TabControl1->setGeometry(2, shown ? kTabsTopWithStatus : kTabsTopWithoutStatus, kWidth - 4,
                             shown ? kTabsHeightWithStatus : kTabsHeightWithoutStatus);
}

// An empty successText saves without any status on success; a failure sets the status with the
// reason SaveClientSettings gives.
bool TFormOptions::saveSettings(const QString& successText) {
    QString reason;
    if (SaveClientSettings(&reason)) {
        if (!successText.isEmpty())
            setStatusText(successText);
        return true;
    }
    setStatusText(QStringLiteral("Settings could not be saved: ") + reason);
    return false;
}

// ---- "Client Settings" ----

void TFormOptions::ButtonClientSettingsClick() {
    // Checked before anything is written, so a port clash leaves every setting untouched.
    if (PortsClash(EditNonGamePort->text(), EditGamePort->text())) {
        gui::ShowMessage(kPortsClashMessage);
        return;
    }
    ClientSettings.setNoSleep(TARNNoSleepYes->isChecked());
    ClientSettings.setShowNotifications(TARNNotificationYes->isChecked());
    // Keep-awake takes effect at once, whether or not the save below succeeds.
    SystemCritical().setIsCritical(TARNNoSleepYes->isChecked());
    ClientSettings.setPmFocus(RadioButtonPmFoucsYes->isChecked());
    // An empty box keeps its setting.
    if (const auto v = PortBoxValue(EditNonGamePort->text()))
        ClientSettings.setNonGamePort(*v);
    if (const auto v = PortBoxValue(EditGamePort->text()))
        ClientSettings.setGameTrafficPort(*v);
    if (const auto v = PortBoxValue(EditPortStartRange->text()))
        ClientSettings.setPortStartRange(*v);
    if (const auto v = PortBoxValue(EditPortEndRange->text()))
        ClientSettings.setPortEndRange(*v);
    // The adapter change is applied before saving, so a new adapter name is in what gets saved.
    UiChangeAdapterToSelect();
    saveSettings(kSavedClientSettings);
}

// After confirmation, puts default values into the controls and saves through the same path as
// Apply And Save. Selecting the first adapter makes UiChangeAdapterToSelect switch to it unless it
// is already the saved one.
void TFormOptions::Button1Click() {
    if (gui::AskYesNo(QStringLiteral("Are you sure you want to reset your settings to default? "),
                      QMessageBox::Information) != gui::Answer::Yes)
        return;
    TARNNoSleepNo->setChecked(true);
    TARNNotificationYes->setChecked(true);
    for (QLineEdit* box : {EditGamePort, EditNonGamePort, EditPortStartRange, EditPortEndRange})
        box->setText(QStringLiteral("0"));
    if (ComboBoxAdapter->count() > 0)
        ComboBoxAdapter->setCurrentIndex(0);
    ButtonClientSettingsClick();
}

// ---- "Appearance" ----

void TFormOptions::ComboBox1Change() {
    // One-shot: the flag swallows exactly one change after ReloadUIvalues and then clears itself.
    if (Reloading) {
        Reloading = false;
        return;
    }
    // A selector with nothing selected passes an empty name.
    const QString name = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
    // The style is applied at once; the appearance "Save" keeps it.
    try {
        if (Account)
            Account->ChangeSTyle(name);
        // The room views are rebuilt so they take up the newly applied style.
        if (Main)
            Main->Windows.RebuildRoomViews();
    } catch (const std::exception&) {
        // A style that cannot be applied leaves the look as it was.
    }
}

// The style is stored only when one is selected. The size comes from the item text, so "14" stores
// 14. The settings are written first, then FillChatTextSettings and ChangeChatText run, and the
// file is saved last.
void TFormOptions::Button2Click() {
    if (ComboBox1->currentIndex() >= 0) {
        ClientSettings.setStyleName(ComboBox1->currentText());
        ClientSettings.setStyleIndex(static_cast<quint16>(ComboBox1->currentIndex()));
    }
    ClientSettings.setChatFontSize(static_cast<quint16>(ComboBoxFontSize->currentText().toUInt()));
    ClientSettings.setChatFontFamily(ComboBoxFont->currentText());
    ClientSettings.setChatFontColor(ComboBoxFontColor->currentText());
    FillChatTextSettings();
    if (Main)
        Main->ChangeChatText();
    saveSettings(kSavedAppearance);
}

void TFormOptions::ComboBoxFontSizeChange() {
    // The main window's text size selector applies the size and mirrors it
    // back here; the same index again changes nothing, so they settle.
    if (!Main)
        return;
    // The main window's selector is found by object name; if it is absent, nothing happens.
    if (auto* box = Main->findChild<QComboBox*>(QStringLiteral("ComboBoxFontSize")))
        box->setCurrentIndex(ComboBoxFontSize->currentIndex());
}

// ---- "Sniffer" and "PSP Settings" ----

void TFormOptions::Button3Click() {
    // Passing true refuses broadcast and all-zero addresses for consoles; the PSP add passes
    // false.
    const TMacEntry mac = CheckMacEntry(EditMacAddr->text(), true);
    if (mac.Verdict == TMacEntryVerdict::Malformed) {
        gui::ShowMessage(kMacFormatMessage);
        return;
    }
    // The box is cleared once the text is well formed, even when the address is then refused.
    EditMacAddr->clear();
    if (mac.Verdict == TMacEntryVerdict::BroadcastOrZero) {
        gui::ShowMessage(kMacBroadcastMessage);
        return;
    }
    // The address joins the list only when the bridge accepts it; with no bridge, it is reported
    // as refused.
    if (Bridge && Bridge->AddPs2Mac(mac.Text))
        ListBoxMacList->addItem(mac.Text);
    else
        gui::ShowMessage(kMacRefusedMessage);
}

void TFormOptions::ListBoxMacListClick(QListWidgetItem* item) {
    if (!item)
        return;
    const QString mac = item->text();
    if (gui::AskYesNo(QStringLiteral("Are you sure you want to remove mac ") + mac) !=
        gui::Answer::Yes)
        return;
    if (Bridge)
        Bridge->RemovePs2Mac(mac);
    // takeItem detaches the item and hands it over, and the delete frees it. The entry leaves the
    // list even when there is no bridge.
    delete ListBoxMacList->takeItem(ListBoxMacList->row(item));
}

void TFormOptions::ButtonAddPSPMacClick() {
    // A PSP may use any address, the broadcast and all-zero ones included.
    const TMacEntry mac = CheckMacEntry(EditPSPMac->text(), false);
    if (mac.Verdict == TMacEntryVerdict::Malformed) {
        gui::ShowMessage(kMacFormatMessage);
        return;
    }
    EditPSPMac->clear();
    // Listed only when the PSP module accepts the address; with no PSP module, it is reported as
    // refused.
    if (Psp && Psp->AddPspMac(mac.Text))
        ListBoxPSPMacs->addItem(mac.Text);
    else
        gui::ShowMessage(kMacRefusedMessage);
}

void TFormOptions::ListBoxPSPMacsClick(QListWidgetItem* item) {
    if (!item)
        return;
    const QString mac = item->text();
    if (gui::AskYesNo(QStringLiteral("Are you sure you want to remove mac ") + mac) !=
        gui::Answer::Yes)
        return;
    if (Psp)
        Psp->RemovePspMac(mac);
    // Same removal as the console list: detached, freed, and removed even without a PSP module.
    delete ListBoxPSPMacs->takeItem(ListBoxPSPMacs->row(item));
}

void TFormOptions::ButtonUpdatePspAdapterClick() {
    UiChangePSpAdapterToSelect();
    // No status on success; a failed save is still told.
    saveSettings(QString());
}

QString TFormOptions::PspSetupGuideUrl() {
    // Plain HTTP: the guide is a page of the service's web host.
    return Endpoints().mainWebUrl() + QStringLiteral("/AdHocSetupGuide.php");
}

void TFormOptions::ButtonPspSetupGuideClick() {
    const QString url = PspSetupGuideUrl();
    // When no browser opens, the URL is shown so the user can open it by hand.
    if (!platform::OpenUrl(url))
        gui::ShowMessage(QStringLiteral("The set-up guide could not be opened in a web browser. "
                                        "It is at ") +
                         url);
}

// ---- Account settings ----

bool TFormOptions::loggedInForAccountForm() {
    // Being logged in is judged by the main window's login gate being hidden; otherwise the status
    // says so and nothing is sent.
    if (!Main || !Main->LoginGate->gateHidden()) {
        setStatusText(QStringLiteral("Not login."));
        return false;
    }
    return true;
}

void TFormOptions::postAccountForm(QPushButton* button, const char* path, const TFormFields& fields,
                                   std::function<void(const QString& reply)> after) {
    // Without an HTTP client, nothing is sent and the button stays enabled.
    TAccountHttpClient* client = Main->loginFlow()->NetHTTPClient1;
    if (!client)
        return;
    // One request per button at a time; the button waits for the reply.
    button->setEnabled(false);
    // Guarded pointers, because the reply may arrive after the dialog or button is destroyed. The
    // button is re-enabled only if it still exists, and nothing else runs once the dialog is gone.
    QPointer<TFormOptions> self(this);
    QPointer<QPushButton> pressed(button);
    TAccountRequest* request = PostAccountForm(
        *client, Main->WebBaseURL, QString::fromLatin1(path), fields,
        [self, pressed, after = std::move(after)](const QString& text, bool failed) {
            if (pressed)
                pressed->setEnabled(true);
            if (!self)
                return;
            if (failed) {
                // As an exception of the request would be: into the error log.
                if (self->Main)
                    self->Main->AppException(QStringLiteral("ENetworkError"), text);
                return;
            }
            // The service's reply text becomes the status, and then the caller's follow-up runs
            // with it.
            self->setStatusText(text);
            if (after)
                after(text);
        });
    // Entries of requests that no longer exist are dropped first, so the list does not grow with
    // every click.
    requests_.removeAll(nullptr);
    requests_.append(request);
}

TMailOptions TFormOptions::mailOptions() const {
    TMailOptions o;
    // Unanswered pairs stay nullopt in the options that MailSettingsForm and EmailSettingsText
    // receive.
    o.PassReset = yesNoValue(PassResetYes, PassResetNo);
    o.Newsletters = yesNoValue(EnableNewslettersYes, EnableNewslettersNo);
    o.Events = yesNoValue(EnableEventsYes, EnableEventsNo);
    return o;
}

void TFormOptions::UpsateEmailOptionsClick() {
    if (!loggedInForAccountForm())
        return;
    const TMailOptions options = mailOptions();
    // Main is copied into the follow-up, which runs only while the dialog still exists, since
    // postAccountForm checks that first.
    TFormMain* main = Main;
    postAccountForm(UpsateEmailOptions, kMailSettingsScriptPath,
                    MailSettingsForm(options, main->CurrentUser),
                    [main, options](const QString& reply) {
                        // Success is recognised by "Succ" in the reply. The saved settings text
                        // then follows what was sent, so FormShow shows these choices next time.
                        if (reply.contains(QLatin1String("Succ")))
                            main->LoginInfo.EmailSettings = EmailSettingsText(options);
                    });
}

void TFormOptions::ButtonChangePWClick() {
    if (!loggedInForAccountForm())
        return;
    // Only an empty new password is caught here; the two new entries are compared by the service.
    if (EditNewPW->text().isEmpty()) {
        setStatusText(QStringLiteral("New password can not be blank"));
        return;
    }
    // The service compares the two new passwords.
    postAccountForm(ButtonChangePW, kChangePasswordScriptPath,
                    ChangePasswordForm(EditCurrentPW->text(), EditNewPW->text(),
                                       EditNewPWagain->text(), Main->CurrentUser),
                    {});
}

void TFormOptions::ButtonUpdateAccountClick() {
    if (!loggedInForAccountForm())
        return;
    const QString email = EditChangeEmail->text();
    TFormMain* main = Main;
    // Guarded, because the label may be destroyed before the reply arrives.
    QPointer<QLabel> label(LabelEmail);
    postAccountForm(ButtonUpdateAccount, kEditAccountScriptPath,
                    EditAccountForm(EditChangeUsername->text(), email, EditChangeEmailAgain->text(),
                                    main->CurrentUser, EditAccountCurrentPW->text()),
                    [main, label, email](const QString& reply) {
                        // Success here is the word "successfully" in the reply; only the email is
                        // kept locally, not the username.
                        if (!reply.contains(QLatin1String("successfully")))
                            return;
                        // The address on file from now on, also when the
                        // dialog is shown again.
                        main->LoginInfo.Email = email;
                        if (label)
                            label->setText(QStringLiteral("Current email on file ") + email);
                    });
}

} // namespace tarn
