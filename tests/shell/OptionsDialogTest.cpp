// The options dialog on the offscreen platform: its creation steps, the
// adapter selector, the client settings with their ports, the MAC lists,
// the appearance, the status line and the account settings, with the LAN
// bridge and the PSP bridge on a fake capture backend and the system's
// adapters in a folder of the test. The account settings go to a scripted
// HTTPS peer and, where it is built, to tarn-server.
#include "AccountTestPeer.h"
#include "FakeCapture.h"
#include "bridge/PspAdHoc.h"
#include "bridge/SnifferModule.h"
#include "common/ErrorLog.h"
#include "community/LoginGate.h"
#include "community/ChatView.h"
#include "community/mainUI.h"
#include "gui/Dialogs.h"
#include "gui/Registry.h"
#include "lobby/Endpoints.h"
#include "lobby/LobbyCipher.h"
#include "shell/ClientSettings.h"
#include "shell/OptionsRules.h"
#include "shell/StartUp.h"
#include "shell/Styles.h"
#include "shell/account.h"
#include "shell/options.h"

#ifdef TARN_WITH_SERVER
#include "ServerHarness.h"
#endif

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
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

// Records the addresses the desktop would open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Each address the handler receives, as text, in the order received.
    QStringList opened;
public slots:
    // QDesktopServices::setUrlHandler calls this method by its name "open" with the QUrl, so it
    // must stay a slot with that name and signature.
    void open(const QUrl& url) { opened.append(url.toString()); }
};

namespace {

// The status line after a successful client-settings save, compared character for character, so
// its wording must match the dialog's exactly.
const QString kSaved =
    QStringLiteral("Saved Settings successful. If port settings change reboot require to apply");

// The texts of a list's rows, top to bottom, for comparison with a whole QStringList.
QStringList itemsOf(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

// The texts of a combo box's entries in order, so a selector's whole content can be compared at
// once.
QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

// Runs the event loop until the condition holds or the time runs out (15 s unless given). The
// account forms answer asynchronously, so their results only appear while events are processed.
bool waitFor(const std::function<bool()>& condition, int ms = 15000) {
    return QTest::qWaitFor(condition, ms);
}

// Each test starts from default client settings and empty MAC lists, with four adapters in a
// temporary folder and four capture devices on the fake backend. It calls create() to build the
// windows, bridges and dialog, and TearDown releases them in an order that keeps no pointer
// dangling.
class OptionsDialog : public ::testing::Test {
protected:
    // Scripted dialogs record their texts and take preset answers instead of blocking, so the
    // clicks below run without a modal box.
    void SetUp() override {
        gui::setScripted(true);
        // Drops texts recorded by an earlier test, so each test's takeShownTexts sees only its own
        // messages.
        gui::takeShownTexts();
        ErrorLog().clear();
        ResetClientSettingsForTest();
        LoadClientSettings();
        for (const char* file : {ClientSettingsFileName, "Ps2MacList.txt", "PspMacList.txt"})
            QFile::remove(DataFolderPath + QLatin1Char('/') + QLatin1String(file));
        // The settings are reset and loaded again after the three data files are removed, so each
        // test starts from the defaults and not from what an earlier test saved.
        ResetClientSettingsForTest();
        LoadClientSettings();
        ApplyNewSettingsValues();
        ApplyChatTextDefaults();
        FillChatTextSettings();
        // The bridge reads and writes its MAC lists in the same data folder the dialog's helpers
        // read back.
        BridgeSettings().DataFolder = DataFolderPath;
        BridgeSettings().GameTrafficPort = 0;
        CaptureEnabled = true;

        // The adapter folders below are written into this temporary directory, so it must exist
        // before any addAdapter call.
        ASSERT_TRUE(sys.isValid());
        // Arguments: name, index, flags, type and whether a device folder exists. lo is listed as
        // "Loopback adapter", eth0 with its e1000e driver as "Ethernet adapter (e1000e)", and
        // veth1, with no device folder, as "Virtual Ethernet adapter".
        addAdapter("lo", 1, "0x9", "772", false);
        addAdapter("eth0", 2, "0x1003", "1", true, "e1000e");
        addAdapter("veth1", 3, "0x1003", "1", false);
        addAdapter("wlan0", 4, "0x1003", "1", true); // not a capture device
        // Capture devices as name and description pairs, in this order. Without the adapter folder
        // the selector lists exactly these names in this order. "any" exists only here, so the
        // selector writes it description first.
        backend.Devices = {{"eth0", ""},
                           {"any", "Pseudo-device that captures on all interfaces"},
                           {"lo", ""},
                           {"veth1", ""}};
        // The current style is a process-wide value; it is kept so TearDown can put it back.
        styleBefore = CurrentStyleName();
    }

    // The dialog goes first because it holds raw pointers to the main window, account form and
    // both bridges. The PSP bridge goes before the LAN bridge because its DeviceNames hook points
    // into it.
    void TearDown() override {
        dialog.reset();
        psp.reset();
        bridge.reset();
        account.reset();
        main.reset();
        // Clears the global references, so nothing still points at the windows just destroyed.
        Globals() = TGlobalRefs{};
        gui::setScripted(false);
        qApp->setStyleSheet(QString());
        CurrentStyleName() = styleBefore;
        // One test puts a folder at the settings file's path; removing it here lets the following
        // tests save again.
        QDir(ClientSettingsFilePath()).removeRecursively(); // a folder in its place
        ResetClientSettingsForTest();
    }

    // Lays out one adapter the way the dialog reads it: a folder named after it holding ifindex,
    // address, flags and type files. Index 2 gives the address 02:00:00:00:00:02. A device
    // subfolder marks hardware. A driver is a link named device/driver to drivers/<driver>, so it
    // needs device to be true; otherwise the link has no folder to go in.
    void addAdapter(const char* name, int index, const char* flags, const char* type, bool device,
                    const char* driver = nullptr) {
        const QString d = sys.filePath(QString::fromLatin1(name));
        QDir().mkpath(d);
        write(d + "/ifindex", QByteArray::number(index) + "\n");
        write(d + "/address", "02:00:00:00:00:0" + QByteArray::number(index) + "\n");
        write(d + "/flags", QByteArray(flags) + "\n");
        write(d + "/type", QByteArray(type) + "\n");
        if (device)
            QDir().mkpath(d + "/device");
        if (driver) {
            const QString target = sys.filePath(QStringLiteral("drivers/") + driver);
            QDir().mkpath(target);
            QFile::link(target, d + "/device/driver");
        }
    }

    // Truncates and writes. An ASSERT in a helper returns only from this function, not from the
    // calling test.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    static QString dataFile(const char* name) {
        return DataFolderPath + QLatin1Char('/') + QLatin1String(name);
    }

    // A missing file and an empty file both read as an empty array, so the checks cannot tell them
    // apart.
    static QByteArray readData(const char* name) {
        QFile f(dataFile(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The settings file as saved, read back into a record.
    static TClientSettings savedSettings() {
        // Zero-initialised, so a missing or short file leaves the rest of the record zero.
        TClientSettings s{};
        const QByteArray bytes = readData(ClientSettingsFileName);
        // The saved file must be exactly one record long; a missing file fails here and still
        // returns the zero record.
        EXPECT_EQ(bytes.size(), static_cast<qsizetype>(ClientSettingsSize));
        // Copies at most one record, so a longer file cannot overrun the record and a shorter one
        // fills only its start.
        std::memcpy(s.bytes().data(), bytes.constData(),
                    std::min<std::size_t>(ClientSettingsSize, bytes.size()));
        return s;
    }

    // The program's windows and bridges as start-up makes them, the dialog
    // last; `sysClassNet` empty: the test's adapter folder.
    void create(const QString& sysClassNet = {}) {
        // The main window comes first and is published in the globals before the other forms are
        // made.
        main = std::make_unique<TFormMain>();
        Globals().FormMain = main.get();
        // The chat view takes the chat text settings, as start-up wires it.
        main->ChatView->Hooks.FontSize = [] { return static_cast<int>(ChatTextSettings.Size); };
        main->ChatView->Hooks.FontFamily = [] { return ChatTextSettings.Family; };
        account = std::make_unique<TForm1>();
        Globals().Form1 = account.get();
        // Both bridges share the fake backend, so backend.opened() and opensOn count the captures
        // of both.
        bridge = std::make_unique<TDataModule2>(nullptr, &backend);
        psp = std::make_unique<TPspAdHocModule>(nullptr, &backend);
        TDataModule2* b = bridge.get();
        // The PSP bridge numbers adapters by the LAN bridge's game capture device list, eth0, any,
        // lo, veth1, which puts veth1 at 3. The raw pointer is valid because TearDown destroys the
        // PSP bridge before the LAN bridge.
        psp->DeviceNames = [b] { return b->GameTraffic->AdapterNames(); };
        // Every pointer and both folders are set before FormCreate, which builds the adapter list
        // and fills the controls from them.
        dialog = std::make_unique<TFormOptions>();
        dialog->Main = main.get();
        dialog->Account = account.get();
        dialog->Bridge = bridge.get();
        dialog->Psp = psp.get();
        dialog->SysClassNet = sysClassNet.isEmpty() ? sys.path() : sysClassNet;
        dialog->UdevData = sys.filePath(QStringLiteral("udev"));
        dialog->FormCreate();
        Globals().FormOptions = dialog.get();
    }

    // How many captures, across both bridges, were opened on the named device.
    int opensOn(const QString& device) const {
        int n = 0;
        for (const auto& o : backend.opened())
            n += o.Device == device ? 1 : 0;
        return n;
    }

    // Selects by the dialog's own list position, so the combo index matches the dialog's adapter
    // list; an unknown name stops the test with the name in the message.
    void selectAdapter(QComboBox* box, const QString& name) {
        const int i = dialog->NICIndex(name);
        ASSERT_GE(i, 0) << name.toStdString();
        box->setCurrentIndex(i);
    }

    // The temporary folder the dialog reads as the system's adapter folder; it is removed with the
    // fixture.
    QTemporaryDir sys;
    FakeCaptureBackend backend;
    std::unique_ptr<TFormMain> main;
    std::unique_ptr<TForm1> account;
    std::unique_ptr<TDataModule2> bridge;
    std::unique_ptr<TPspAdHocModule> psp;
    std::unique_ptr<TFormOptions> dialog;
    QString styleBefore;
};

} // namespace

TEST_F(OptionsDialog, ControlsCarryTheirCaptionsAndDefaults) {
    create();
    EXPECT_EQ(dialog->windowTitle(), "Account Settings/Options");
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_EQ(dialog->TabControl1->tabText(0), "Account Settings");
    EXPECT_EQ(dialog->TabControl1->tabText(1), "Options");
    EXPECT_EQ(dialog->TabControlAccount->tabText(0), "EMail Options");
    EXPECT_EQ(dialog->TabControlAccount->tabText(1), "Change Password");
    EXPECT_EQ(dialog->TabControlAccount->tabText(2), "Edit Account Information");
    // Only the visible inner tabs count, so tabs that exist but are hidden are left out of the
    // comparison.
    QStringList inner;
    for (int i = 0; i < dialog->TabControlOptions->count(); ++i)
        if (dialog->TabControlOptions->isTabVisible(i))
            inner << dialog->TabControlOptions->tabText(i);
    EXPECT_EQ(inner, (QStringList{"Client Settings", "Appearance", "Sniffer", "PSP Settings"}));
    EXPECT_EQ(dialog->ButtonClientSettings->text(), "Apply And Save");
    EXPECT_EQ(dialog->Button1->text(), "Reset All To Defaults");
    EXPECT_EQ(dialog->Button3->text(), "Add Mac");
    EXPECT_EQ(dialog->ButtonAddPSPMac->text(), "Add");
    EXPECT_EQ(dialog->ButtonUpdatePspAdapter->text(), "Apply/Save");
    EXPECT_EQ(dialog->ButtonPspSetupGuide->text(), "How To Setup");
    // 17 is the length of the colon form AA:BB:CC:DD:EE:FF: six pairs and five separators.
    EXPECT_EQ(dialog->EditMacAddr->maxLength(), 17);
    EXPECT_EQ(dialog->EditCurrentPW->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->EditAccountCurrentPW->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog->CheckBoxMultileAdapters->isEnabled());
    EXPECT_TRUE(dialog->EditChangeUsername->isHidden());
    EXPECT_TRUE(dialog->EditPortStartRange->isHidden());
    EXPECT_TRUE(dialog->ComboBoxFontColor->isHidden());
    // The style list is whatever the styles module offers, in its order.
    EXPECT_EQ(itemsOf(dialog->ComboBox1), styles::OfferedStyleNames());
    EXPECT_EQ(itemsOf(dialog->ComboBoxFontSize), (QStringList{"12", "14", "16"}));
    EXPECT_EQ(itemsOf(dialog->ComboBoxFont), (QStringList{"Segoe UI", "Arial", "Impact"}));
    EXPECT_EQ(dialog->ComboBoxFontColor->currentText(), "White");
    // New settings: no sleep prevention, notifications, PM focus; the chat
    // text of a first start (12, Arial) and the Transparent style.
    EXPECT_TRUE(dialog->TARNNoSleepNo->isChecked());
    EXPECT_TRUE(dialog->TARNNotificationYes->isChecked());
    EXPECT_TRUE(dialog->RadioButtonPmFoucsYes->isChecked());
    EXPECT_EQ(dialog->ComboBoxFontSize->currentText(), "12");
    EXPECT_EQ(dialog->ComboBoxFont->currentText(), "Arial");
    EXPECT_EQ(dialog->ComboBox1->currentText(), "Transparent");
    // A fresh start saves both ports as 0, and the boxes show that number.
    EXPECT_EQ(dialog->EditNonGamePort->text(), "0");
    EXPECT_EQ(dialog->EditGamePort->text(), "0");
}

TEST_F(OptionsDialog, AdapterListJoinsTheSystemsAdaptersWithTheCaptureDevices) {
    // Both adapters are saved before the dialog exists, so FormCreate has to select them.
    ClientSettings.setAdapterName(QStringLiteral("veth1"));
    ClientSettings.setPspAdapterName(QStringLiteral("eth0"));
    create();
    EXPECT_TRUE(dialog->AdapterListBuilt());
    // Adapters that are both in the folder and capture devices (lo, eth0, veth1) are described
    // from their folders. The capture-only "any" follows, written description first. wlan0 is in
    // the folder but not a capture device, so it is missing.
    const QStringList items = {"lo - Loopback adapter", "eth0 - Ethernet adapter (e1000e)",
                               "veth1 - Virtual Ethernet adapter",
                               "Pseudo-device that captures on all interfaces - any"};
    EXPECT_EQ(itemsOf(dialog->ComboBoxAdapter), items);
    EXPECT_EQ(itemsOf(dialog->ComboBoxPspAdapter), items);
    // Both selectors and the dialog's own list carry the same entries.
    EXPECT_EQ(dialog->AdapterListEntries(), items);
    // Position 3 maps back to the device name "any"; position 4 is past the end and gives an empty
    // name.
    EXPECT_EQ(dialog->GetAdapterName(3), "any");
    EXPECT_EQ(dialog->GetAdapterName(4), QString());
    // The saved adapters are selected; the console's is the current one.
    EXPECT_EQ(dialog->ComboBoxAdapter->currentIndex(), 2);
    EXPECT_EQ(dialog->CurrentAdapterIndex(), 2);
    EXPECT_EQ(dialog->ComboBoxPspAdapter->currentIndex(), 1);
    EXPECT_EQ(dialog->NICIndex("eth0"), 1);
    // With the folder's list, NICIndex matches names exactly: "ETH0" and wlan0 give -1.
    EXPECT_EQ(dialog->NICIndex("ETH0"), -1);
    EXPECT_EQ(dialog->NICIndex("wlan0"), -1);
    // Creation opens no capture: the login selects the saved adapter.
    EXPECT_TRUE(backend.opened().empty());
}

// With no saved adapter names, neither selector has a current entry.
TEST_F(OptionsDialog, WithoutASavedAdapterNothingIsSelected) {
    create();
    EXPECT_EQ(dialog->ComboBoxAdapter->currentIndex(), -1);
    EXPECT_EQ(dialog->ComboBoxPspAdapter->currentIndex(), -1);
    EXPECT_EQ(dialog->CurrentAdapterIndex(), -1);
    // The bridge timer's adapter prompt then applies nothing.
    dialog->UiChangeAdapterToSelect();
    EXPECT_TRUE(backend.opened().empty());
    // The empty adapter name stays as it was.
    EXPECT_EQ(ClientSettings.adapterName(), QString());
}

TEST_F(OptionsDialog, WithoutTheSystemsAdaptersTheSelectorOffersCaptureDevicesThatChangeNothing) {
    // The saved name is in capitals, which only a case-blind match can find.
    ClientSettings.setAdapterName(QStringLiteral("LO"));
    // A folder that does not exist makes listing the adapters fail, so the selector falls back to
    // the capture devices.
    create(sys.filePath(QStringLiteral("no-such-folder")));
    EXPECT_FALSE(dialog->AdapterListBuilt());
    // The failure is logged once, as class name and message run together.
    ASSERT_EQ(ErrorLog().size(), 1);
    EXPECT_TRUE(ErrorLog().first().startsWith(
        "Class: std::runtime_errorMessage: the network adapters could not be listed"))
        << ErrorLog().first().toStdString();
    EXPECT_EQ(
        itemsOf(dialog->ComboBoxAdapter),
        (QStringList{"eth0", "Pseudo-device that captures on all interfaces", "lo", "veth1"}));
    // NICIndex looks in the capture devices' names, without regard to case.
    EXPECT_EQ(dialog->NICIndex("LO"), 2);
    // "LO" matches "lo" at position 2, so the saved adapter is still selected.
    EXPECT_EQ(dialog->ComboBoxAdapter->currentIndex(), 2);
    // Choosing veth1 and applying leaves the saved name "LO" and opens no capture: this fallback
    // list applies no adapter.
    dialog->ComboBoxAdapter->setCurrentIndex(3);
    dialog->ButtonClientSettingsClick();
    EXPECT_EQ(ClientSettings.adapterName(), "LO");
    EXPECT_TRUE(backend.opened().empty());
}

TEST_F(OptionsDialog, ApplyAndSaveRefusesEqualPortsAndKeepsEmptyBoxes) {
    // Each row gives the two box texts, whether Apply And Save refuses them, and the ports saved
    // when it accepts. Equal ports are refused except 0 and 0. An empty box keeps the value
    // already in the settings, so "" with "4000" saves 1111 and 4000.
    const struct {
        const char* nonGame;
        const char* game;
        bool refused;
        quint16 savedNonGame, savedGame; // when accepted
    } cases[] = {
        {"3000", "3000", true, 0, 0},    {"0", "0", false, 0, 0},
        {"3000", "0", false, 3000, 0},   {"", "4000", false, 1111, 4000},
        {"5000", "", false, 5000, 2222}, {"", "", false, 1111, 2222},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.nonGame) + "/" + c.game);
        // The file is removed so a refused save can be seen as a missing file.
        QFile::remove(dataFile(ClientSettingsFileName));
        // These values show through wherever a box is left empty.
        ClientSettings.setNonGamePort(1111);
        ClientSettings.setGameTrafficPort(2222);
        // The old dialog points at the old main window, so it must go before create() replaces the
        // windows and bridges.
        dialog.reset();
        create();
        dialog->EditNonGamePort->setText(QString::fromLatin1(c.nonGame));
        dialog->EditGamePort->setText(QString::fromLatin1(c.game));
        // A second change, so a refusal can be seen to apply none of the dialog's settings, not
        // only the ports.
        dialog->TARNNoSleepYes->setChecked(true);
        dialog->ButtonClientSettingsClick();
        if (c.refused) {
            EXPECT_EQ(gui::takeShownTexts(),
                      QStringList{"Non Game Traffic and Game port can not be the same value!"});
            EXPECT_EQ(ClientSettings.nonGamePort(), 1111);
            EXPECT_EQ(ClientSettings.gameTrafficPort(), 2222);
            EXPECT_FALSE(ClientSettings.noSleep());
            EXPECT_FALSE(QFile::exists(dataFile(ClientSettingsFileName)));
            // A refusal is shown as a message box and leaves the status line empty.
            EXPECT_TRUE(dialog->Label6->text().isEmpty());
        } else {
            EXPECT_TRUE(gui::takeShownTexts().isEmpty());
            const TClientSettings saved = savedSettings();
            EXPECT_EQ(saved.nonGamePort(), c.savedNonGame);
            EXPECT_EQ(saved.gameTrafficPort(), c.savedGame);
            EXPECT_TRUE(saved.noSleep());
            EXPECT_EQ(dialog->Label6->text(), kSaved);
        }
    }
}

TEST_F(OptionsDialog, PmFocusOffIsShownAndKept) {
    // Both off before creation, so the "No" buttons must be the ones checked.
    ClientSettings.setPmFocus(false);
    ClientSettings.setShowNotifications(false);
    create();
    EXPECT_TRUE(dialog->RadioButtonPmFoucsNo->isChecked());
    EXPECT_FALSE(dialog->RadioButtonPmFoucsYes->isChecked());
    EXPECT_TRUE(dialog->TARNNotificationNo->isChecked());
    // Saving without touching the buttons must keep both off, in memory and in the file.
    dialog->ButtonClientSettingsClick();
    EXPECT_FALSE(ClientSettings.pmFocus());
    const TClientSettings saved = savedSettings();
    EXPECT_FALSE(saved.pmFocus());
    EXPECT_FALSE(saved.showNotifications());
    EXPECT_EQ(saved.bytes()[172], 0);
}

TEST_F(OptionsDialog, ApplyingTheSavedAdapterDoesNotRestartTheCapture) {
    ClientSettings.setAdapterName(QStringLiteral("veth1"));
    create();
    // As the login does.
    bridge->ChangeAdapter(ClientSettings.adapterName());
    const std::size_t opened = backend.opened().size();
    // Switching the bridge to veth1 opens four captures on it.
    ASSERT_EQ(opensOn("veth1"), 4);

    // Applying the adapter already in use opens nothing new and leaves the game capture running.
    dialog->ButtonClientSettingsClick();
    EXPECT_EQ(backend.opened().size(), opened);
    EXPECT_TRUE(bridge->GameTraffic->Active());

    // Another adapter moves every capture to it and is saved.
    selectAdapter(dialog->ComboBoxAdapter, "eth0");
    dialog->ButtonClientSettingsClick();
    EXPECT_EQ(opensOn("eth0"), 4);
    // The request capture moves along with the game capture.
    EXPECT_EQ(bridge->UDPRQs->AdapterName(), "eth0");
    // eth0 is position 1 in the list.
    EXPECT_EQ(dialog->CurrentAdapterIndex(), 1);
    EXPECT_EQ(savedSettings().adapterName(), "eth0");
}

TEST_F(OptionsDialog, ResetToDefaultsAsksAndAnswerNoChangesNothing) {
    ClientSettings.setAdapterName(QStringLiteral("veth1"));
    ClientSettings.setNoSleep(true);
    ClientSettings.setNonGamePort(1234);
    ClientSettings.setGameTrafficPort(5678);
    ClientSettings.setPmFocus(false);
    create();
    // The next question is answered No without showing a box.
    gui::setNextAnswer(gui::Answer::No);
    dialog->Button1Click();
    // The question has a trailing space and is compared as it is.
    EXPECT_EQ(gui::takeShownTexts(),
              QStringList{"Are you sure you want to reset your settings to default? "});
    EXPECT_EQ(dialog->EditNonGamePort->text(), "1234");
    EXPECT_EQ(dialog->EditGamePort->text(), "5678");
    EXPECT_TRUE(dialog->TARNNoSleepYes->isChecked());
    // veth1 is still selected and nothing was saved or opened.
    EXPECT_EQ(dialog->ComboBoxAdapter->currentIndex(), 2);
    EXPECT_FALSE(QFile::exists(dataFile(ClientSettingsFileName)));
    EXPECT_TRUE(backend.opened().empty());

    gui::setNextAnswer(gui::Answer::Yes);
    dialog->Button1Click();
    // Drops the question text; only the reset's effects are checked below.
    gui::takeShownTexts();
    // The hidden port range boxes are reset to 0 as well.
    for (QLineEdit* box : {dialog->EditNonGamePort, dialog->EditGamePort,
                           dialog->EditPortStartRange, dialog->EditPortEndRange})
        EXPECT_EQ(box->text(), "0");
    EXPECT_TRUE(dialog->TARNNoSleepNo->isChecked());
    EXPECT_TRUE(dialog->TARNNotificationYes->isChecked());
    const TClientSettings saved = savedSettings();
    EXPECT_EQ(saved.nonGamePort(), 0);
    EXPECT_EQ(saved.gameTrafficPort(), 0);
    EXPECT_FALSE(saved.noSleep());
    // The first adapter is applied; the PM focus is not reset.
    EXPECT_EQ(saved.adapterName(), "lo");
    // Applying lo, the first entry, opens its four captures.
    EXPECT_EQ(opensOn("lo"), 4);
    EXPECT_FALSE(saved.pmFocus());
    EXPECT_EQ(dialog->Label6->text(), kSaved);
}

TEST_F(OptionsDialog, AFailedSaveIsReportedInTheStatusLine) {
    create();
    // A folder where the settings file belongs: the file cannot be written.
    ASSERT_TRUE(QDir().mkpath(ClientSettingsFilePath()));
    dialog->ButtonClientSettingsClick();
    EXPECT_TRUE(dialog->Label6->text().startsWith("Settings could not be saved: "))
        << dialog->Label6->text().toStdString();
    // The message carries a reason after its prefix.
    EXPECT_GT(dialog->Label6->text().size(),
              QStringLiteral("Settings could not be saved: ").size());
    EXPECT_NE(dialog->Label6->text(), kSaved);

    // The appearance save reports the same failure in the same way.
    dialog->Button2Click();
    EXPECT_TRUE(dialog->Label6->text().startsWith("Settings could not be saved: "));
    // The PSP apply normally sets no status, so clearing it first shows the text below comes from
    // the failed save.
    dialog->setStatusText(QString());
    dialog->ButtonUpdatePspAdapterClick();
    EXPECT_TRUE(dialog->Label6->text().startsWith("Settings could not be saved: "));

    // Once the file can be written again the save says so.
    QDir(ClientSettingsFilePath()).removeRecursively();
    dialog->ButtonClientSettingsClick();
    EXPECT_EQ(dialog->Label6->text(), kSaved);
}

TEST_F(OptionsDialog, StatusLineMovesTheTabsAndTabSwitchesHideIt) {
    create();
    // The outer tab control's top and height.
    auto geometry = [&] {
        return std::pair(dialog->TabControl1->y(), dialog->TabControl1->height());
    };
    EXPECT_TRUE(dialog->Label6->isHidden());
    // Hidden status line: top 2, height 396. Shown: top 18, height 380. The bottom stays at 2 +
    // 396 = 18 + 380 = 398, so the tabs give up 16 pixels to the line.
    EXPECT_EQ(geometry(), std::pair(2, 396));
    dialog->ButtonClientSettingsClick();
    EXPECT_FALSE(dialog->Label6->isHidden());
    EXPECT_EQ(geometry(), std::pair(18, 380));
    // The line sits wholly above the tabs, so it covers none of them.
    EXPECT_LT(dialog->Label6->geometry().bottom(), dialog->TabControl1->y());

    // Switching tabs hides the line and gives the tabs their full height back.
    dialog->TabControl1->setCurrentIndex(1);
    EXPECT_TRUE(dialog->Label6->isHidden());
    EXPECT_EQ(geometry(), std::pair(2, 396));

    // Showing the dialog hides it too.
    dialog->setStatusText(QStringLiteral("x"));
    dialog->show();
    EXPECT_TRUE(dialog->Label6->isHidden());
    EXPECT_EQ(geometry(), std::pair(2, 396));
}

TEST_F(OptionsDialog, ConsoleListReadFromItsFileIsCleanedAndBuildsTheConsoleTable) {
    // Lower case without separators becomes "AABBCC-DDEEFF". The blank line is dropped, and so is
    // the broadcast address, which the console list never takes.
    write(dataFile("Ps2MacList.txt"), "aabbccddeeff\r\n\r\nffffff-ffffff\r\n");
    create();
    EXPECT_EQ(bridge->Ps2MacList, QStringList{"AABBCC-DDEEFF"});
    EXPECT_EQ(itemsOf(dialog->ListBoxMacList), QStringList{"AABBCC-DDEEFF"});
    // The console table the bridge builds from its list holds the one cleaned address.
    const auto table = bridge->Consoles();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->count(), 1u);
    EXPECT_EQ(table->MacStrings[0], "AABBCC-DDEEFF");
}

TEST_F(OptionsDialog, MacAddressesAddedInTheirFormsWithTheirMessages) {
    create();
    // The rows run in order, and some depend on earlier ones: the second is the first address
    // again, and the "ffffffffffff" PSP row repeats the PSP broadcast added just before it. A
    // format error keeps the typed text for correction; every other outcome clears the box.
    const struct {
        const char* typed;
        bool psp;
        const char* message; // nullptr: added
        const char* kept;    // the box afterwards
    } cases[] = {
        {"aa:bb:cc:dd:ee:ff", false, nullptr, ""},
        {"AABBCC-DDEEFF", false, "Failed to set new mac.", ""}, // listed already
        {"AA:BB:CC:DD:EE", false,
         "Please enter your Mac address in this format 0000000-000000 or 00:00:00:00:00:00 or "
         "000000000000",
         "AA:BB:CC:DD:EE"},
        {"AABBCCDDEEFF0011", false, "Failed to set new mac.", ""},
        {"00-04-1f-12-ab-34", false, nullptr, ""},
        {"FF:FF:FF:FF:FF:FF", false, "Mac address can not be broadcast address, or all zeros", ""},
        {"000000000000", false, "Mac address can not be broadcast address, or all zeros", ""},
        {"FF:FF:FF:FF:FF:FF", true, nullptr, ""},
        {"000000000000", true, nullptr, ""},
        {"ffffffffffff", true, "Failed to set new mac.", ""},
        {"AA:BB:CC:DD:EE", true,
         "Please enter your Mac address in this format 0000000-000000 or 00:00:00:00:00:00 or "
         "000000000000",
         "AA:BB:CC:DD:EE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.psp ? " PSP" : " console"));
        // Each row types into the box of its own list and presses that list's button.
        QLineEdit* box = c.psp ? dialog->EditPSPMac : dialog->EditMacAddr;
        box->setText(QString::fromLatin1(c.typed));
        if (c.psp)
            dialog->ButtonAddPSPMacClick();
        else
            dialog->Button3Click();
        const QStringList shown = gui::takeShownTexts();
        if (c.message)
            EXPECT_EQ(shown, QStringList{QString::fromLatin1(c.message)});
        else
            EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
        EXPECT_EQ(box->text(), QString::fromLatin1(c.kept));
    }
    EXPECT_EQ(itemsOf(dialog->ListBoxMacList), (QStringList{"AABBCC-DDEEFF", "00041F-12AB34"}));
    EXPECT_EQ(bridge->Ps2MacList, (QStringList{"AABBCC-DDEEFF", "00041F-12AB34"}));
    // Each list file holds its addresses upper case with a hyphen, one per line, each ending in CR
    // LF.
    EXPECT_EQ(readData("Ps2MacList.txt"), "AABBCC-DDEEFF\r\n00041F-12AB34\r\n");
    EXPECT_EQ(itemsOf(dialog->ListBoxPSPMacs), (QStringList{"FFFFFF-FFFFFF", "000000-000000"}));
    EXPECT_EQ(psp->PspMacList, (QStringList{"FFFFFF-FFFFFF", "000000-000000"}));
    EXPECT_EQ(readData("PspMacList.txt"), "FFFFFF-FFFFFF\r\n000000-000000\r\n");
    // The console table follows the list.
    ASSERT_TRUE(bridge->Consoles());
    EXPECT_EQ(bridge->Consoles()->count(), 2u);
}

TEST_F(OptionsDialog, RemovingAMacAsksFirst) {
    write(dataFile("Ps2MacList.txt"), "00041F-12AB34\r\nAABBCC-DDEEFF\r\n");
    write(dataFile("PspMacList.txt"), "001122-334455\r\n");
    create();
    // The PSP list is read from its file at creation as well.
    ASSERT_EQ(itemsOf(dialog->ListBoxPSPMacs), QStringList{"001122-334455"});

    gui::setNextAnswer(gui::Answer::No);
    // Clicking a row asks before removing it; No keeps both the list and the file.
    dialog->ListBoxMacListClick(dialog->ListBoxMacList->item(0));
    EXPECT_EQ(gui::takeShownTexts(),
              QStringList{"Are you sure you want to remove mac 00041F-12AB34"});
    EXPECT_EQ(bridge->Ps2MacList.size(), 2);
    EXPECT_EQ(dialog->ListBoxMacList->count(), 2);

    gui::setNextAnswer(gui::Answer::Yes);
    // Yes removes the clicked address from the bridge, the list box and the file.
    dialog->ListBoxMacListClick(dialog->ListBoxMacList->item(0));
    gui::takeShownTexts();
    EXPECT_EQ(bridge->Ps2MacList, QStringList{"AABBCC-DDEEFF"});
    EXPECT_EQ(itemsOf(dialog->ListBoxMacList), QStringList{"AABBCC-DDEEFF"});
    EXPECT_EQ(readData("Ps2MacList.txt"), "AABBCC-DDEEFF\r\n");

    // A closed question box removes nothing, as No does.
    gui::setNextAnswer(gui::Answer::Closed);
    dialog->ListBoxPSPMacsClick(dialog->ListBoxPSPMacs->item(0));
    EXPECT_EQ(psp->PspMacList.size(), 1);
    gui::setNextAnswer(gui::Answer::Yes);
    dialog->ListBoxPSPMacsClick(dialog->ListBoxPSPMacs->item(0));
    // Both questions are still recorded, since the first was not taken before the second was
    // asked.
    EXPECT_EQ(gui::takeShownTexts(),
              (QStringList{"Are you sure you want to remove mac 001122-334455",
                           "Are you sure you want to remove mac 001122-334455"}));
    EXPECT_TRUE(psp->PspMacList.isEmpty());
    EXPECT_EQ(dialog->ListBoxPSPMacs->count(), 0);
    // The file is rewritten empty once its last address is removed.
    EXPECT_EQ(readData("PspMacList.txt"), "");
}

TEST_F(OptionsDialog, ConsolesTheBridgeAddsAndTheListsOnShowing) {
    create();
    // Adds a row to the list box only; the bridge's list is not involved.
    dialog->AddToMacListBox(QStringLiteral("00041F-12AB34"));
    EXPECT_EQ(itemsOf(dialog->ListBoxMacList), QStringList{"00041F-12AB34"});
    // What the bridges hold when the dialog is shown.
    bridge->AddPs2Mac(QStringLiteral("00041F-56CD78"));
    psp->AddPspMac(QStringLiteral("001122-334455"));
    // Showing refills both lists from what the bridges hold, so the row added above is gone.
    dialog->show();
    EXPECT_EQ(itemsOf(dialog->ListBoxMacList), QStringList{"00041F-56CD78"});
    EXPECT_EQ(itemsOf(dialog->ListBoxPSPMacs), QStringList{"001122-334455"});
}

TEST_F(OptionsDialog, PspAdapterApplyPinsTheDeviceAndSavesWithoutAStatus) {
    create();
    selectAdapter(dialog->ComboBoxPspAdapter, "veth1");
    dialog->ButtonUpdatePspAdapterClick();
    EXPECT_EQ(ClientSettings.pspAdapterName(), "veth1");
    EXPECT_EQ(savedSettings().pspAdapterName(), "veth1");
    // The PSP bridge takes the position in the bridge's device list.
    EXPECT_EQ(psp->CapTime1->AdapterIndex(), 3);
    EXPECT_EQ(psp->CapTime1->AdapterName(), "veth1");
    // The PSP apply saves without writing anything to the status line.
    EXPECT_TRUE(dialog->Label6->text().isEmpty());
    // The console's adapter stays.
    EXPECT_EQ(ClientSettings.adapterName(), QString());
}

TEST_F(OptionsDialog, StyleListIgnoresTheChangeTheFillingMakes) {
    // Saved style 13 (Transparent): the filling changes the list once and
    // that change applies nothing.
    CurrentStyleName() = QStringLiteral("before");
    create();
    // Creation changes no style.
    EXPECT_EQ(CurrentStyleName(), "before");
    // The filling has ended, so later changes count as the user's.
    EXPECT_FALSE(dialog->Reloading);
    dialog->ComboBox1->setCurrentIndex(7); // Jet
    EXPECT_EQ(CurrentStyleName(), "Jet");
    // The main window's colour box takes the accent colour of the style applied.
    EXPECT_EQ(main->comboColorBox1().rgba(), styles::AccentColor(QStringLiteral("Jet")));
    // Applied, not saved.
    EXPECT_FALSE(QFile::exists(dataFile(ClientSettingsFileName)));
}

// Here the saved style is first in the list. The user's first change, to Vapor, must still apply
// and not be taken for the change the filling makes.
TEST_F(OptionsDialog, StyleSavedFirstInTheListStillTakesTheUsersFirstChoice) {
    ClientSettings.setStyleIndex(0);
    ClientSettings.setStyleName(QStringLiteral("Calypso"));
    CurrentStyleName() = QStringLiteral("before");
    create();
    EXPECT_EQ(dialog->ComboBox1->currentText(), "Calypso");
    EXPECT_EQ(CurrentStyleName(), "before");
    dialog->ComboBox1->setCurrentIndex(15); // Vapor
    EXPECT_EQ(CurrentStyleName(), "Vapor");
}

TEST_F(OptionsDialog, AppearanceSaveStoresStyleAndChatText) {
    create();
    dialog->ComboBox1->setCurrentIndex(8); // MaterialOxfordBlue
    // Position 2 of 12, 14, 16 is 16; position 2 of Segoe UI, Arial, Impact is Impact.
    dialog->ComboBoxFontSize->setCurrentIndex(2);
    dialog->ComboBoxFont->setCurrentIndex(2);
    dialog->Button2Click();
    // The appearance save's message has no port note.
    EXPECT_EQ(dialog->Label6->text(), "Saved Settings successful.");
    const TClientSettings saved = savedSettings();
    // The record keeps 12 characters of the name; the index finds it whole.
    EXPECT_EQ(saved.styleName(), "MaterialOxfo");
    EXPECT_EQ(saved.styleIndex(), 8);
    EXPECT_EQ(styles::SavedStyleName(saved.styleName(), saved.styleIndex()), "MaterialOxfordBlue");
    EXPECT_EQ(saved.chatFontSize(), 16);
    EXPECT_EQ(saved.chatFontFamily(), "Impact");
    // The colour selector is hidden and keeps White.
    EXPECT_EQ(saved.chatFontColor(), "White");
    // The chat text settings in memory follow the save as well, not only the file.
    EXPECT_EQ(ChatTextSettings.Size, 16);
    EXPECT_EQ(ChatTextSettings.Family, "Impact");
    // The chat area's text size counts pixels, as the chat's sizes do.
    EXPECT_EQ(main->MemoChatOutput->font().pixelSize(), 16);
    EXPECT_EQ(main->MemoChatOutput->font().family(), "Impact");
}

TEST_F(OptionsDialog, HowToSetupOpensTheGuidePage) {
    create();
    UrlRecorder recorder;
    // http addresses go to the recorder while the button is clicked, so no browser opens. The
    // handler is removed at once, so no later test hands its addresses to this dead recorder.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    dialog->ButtonPspSetupGuide->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(recorder.opened,
              QStringList{"http://" + Endpoints().MainWebHost + "/AdHocSetupGuide.php"});
    EXPECT_TRUE(gui::takeShownTexts().isEmpty());
}

TEST_F(OptionsDialog, ShowingFillsTheAccountPages) {
    create();
    // The login values the account pages show are set before showing.
    main->LoginInfo.Email = QStringLiteral("rex@tarn.test");
    main->LoginInfo.EmailSettings = QStringLiteral("101");
    for (QLineEdit* box :
         {dialog->EditChangeEmail, dialog->EditChangeEmailAgain, dialog->EditCurrentPW,
          dialog->EditNewPW, dialog->EditNewPWagain, dialog->EditAccountCurrentPW})
        box->setText(QStringLiteral("typed"));
    dialog->show();
    // Showing writes the current e-mail address into the label.
    EXPECT_EQ(dialog->LabelEmail->text(), "Current email on file rex@tarn.test");
    // 1, 0, 1: events, password reset, newsletters.
    EXPECT_TRUE(dialog->EnableEventsYes->isChecked());
    EXPECT_TRUE(dialog->PassResetNo->isChecked());
    EXPECT_TRUE(dialog->EnableNewslettersYes->isChecked());
    // Every typed box is emptied on showing.
    for (QLineEdit* box :
         {dialog->EditChangeEmail, dialog->EditChangeEmailAgain, dialog->EditCurrentPW,
          dialog->EditNewPW, dialog->EditNewPWagain, dialog->EditAccountCurrentPW})
        EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();

    // Fewer than three characters leave the buttons as they are.
    dialog->hide();
    main->LoginInfo.EmailSettings = QStringLiteral("01");
    dialog->show();
    EXPECT_TRUE(dialog->EnableEventsYes->isChecked());
    EXPECT_TRUE(dialog->PassResetNo->isChecked());
}

TEST_F(OptionsDialog, AccountButtonsNeedALogin) {
    create();
    // While the login gate is shown, each of the three account buttons only reports "Not login.".
    for (QPushButton* b :
         {dialog->UpsateEmailOptions, dialog->ButtonChangePW, dialog->ButtonUpdateAccount}) {
        dialog->setStatusText(QString());
        b->click();
        EXPECT_EQ(dialog->Label6->text(), "Not login.") << b->objectName().toStdString();
    }
    // With the gate hidden the login check passes, and an empty new password is refused with its
    // own message.
    main->LoginGate->hide();
    dialog->EditCurrentPW->setText(QStringLiteral("old"));
    dialog->ButtonChangePW->click();
    EXPECT_EQ(dialog->Label6->text(), "New password can not be blank");
}

TEST_F(OptionsDialog, AccountFormsGoToTheScriptsAndTheRepliesAreShown) {
    AccountTestPeer peer;
    // The scripted peer listens on its own loopback address.
    ASSERT_TRUE(peer.listen(QHostAddress(QStringLiteral("127.0.47.3"))));
    create();
    // The state of a logged-in user, without a real login.
    main->WebBaseURL = peer.baseUrl();
    main->CurrentUser = QStringLiteral("rex");
    main->LoginInfo.EmailSettings = QStringLiteral("000");
    main->LoginGate->hide();
    // Sets the peer's next reply and clicks. The button stays disabled until the reply has been
    // handled, and each click must send exactly one request, which is returned for checking.
    auto ask = [&](QPushButton* button, const QByteArray& reply) {
        peer.replyWith(reply);
        const qsizetype before = peer.requests().size();
        button->click();
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(waitFor([&] { return button->isEnabled(); }));
        EXPECT_EQ(peer.requests().size(), before + 1);
        return peer.requests().last();
    };
    using Fields = QList<std::pair<QString, QString>>;

    // E-mail options: a pair without a checked button is left out.
    dialog->PassResetYes->setChecked(true);
    dialog->EnableEventsNo->setChecked(true);
    PeerRequest r = ask(dialog->UpsateEmailOptions, "Successfully saved your email settings.");
    EXPECT_TRUE(r.target.endsWith("/accounts/?scriptname=mailsettings.php"));
    EXPECT_EQ(r.formFields(),
              (Fields{{"PassReset", "yes"}, {"EnableEvents", "no"}, {"account", "rex"}}));
    EXPECT_EQ(dialog->Label6->text(), "Successfully saved your email settings.");
    // Digits in the order events, password reset, newsletters: events no gives 0, reset yes gives
    // 1, and newsletters, left out of the form, keeps its 0, so "000" becomes "010".
    EXPECT_EQ(main->LoginInfo.EmailSettings, "010");
    // A refusal leaves the settings.
    dialog->EnableEventsYes->setChecked(true);
    // EnableEvents was set to yes, but a refusal keeps "010".
    ask(dialog->UpsateEmailOptions, "Not logged in.");
    EXPECT_EQ(main->LoginInfo.EmailSettings, "010");
    EXPECT_EQ(dialog->Label6->text(), "Not logged in.");

    // Password change: each box hashed.
    dialog->EditCurrentPW->setText(QStringLiteral("old"));
    dialog->EditNewPW->setText(QStringLiteral("new"));
    dialog->EditNewPWagain->setText(QStringLiteral("newer"));
    r = ask(dialog->ButtonChangePW, "New password and confirm must match.");
    EXPECT_TRUE(r.target.endsWith("/accounts/?scriptname=changepw.php"));
    // Each box is hashed on its own, even when the new ones differ, and the mismatch is reported
    // from the service's reply.
    EXPECT_EQ(r.formFields(), (Fields{{"CurrentPW", PasswordHash("old")},
                                      {"NewPW", PasswordHash("new")},
                                      {"NewPWagain", PasswordHash("newer")},
                                      {"account", "rex"}}));
    EXPECT_EQ(dialog->Label6->text(), "New password and confirm must match.");

    // Account information, with the current password the service asks for.
    dialog->EditChangeEmail->setText(QStringLiteral("new@tarn.test"));
    dialog->EditChangeEmailAgain->setText(QStringLiteral("new@tarn.test"));
    dialog->EditAccountCurrentPW->setText(QStringLiteral("old"));
    r = ask(dialog->ButtonUpdateAccount, "Account information updated successfully.");
    EXPECT_TRUE(r.target.endsWith("/accounts/?scriptname=EditAccount.php"));
    // The hidden username box is sent empty; the current password comes last.
    EXPECT_EQ(r.formFields(), (Fields{{"ChangeUsername", ""},
                                      {"ChangeEMail", "new@tarn.test"},
                                      {"ChangeEMailAgain", "new@tarn.test"},
                                      {"account", "rex"},
                                      {"CurrentPW", PasswordHash("old")}}));
    // Success updates both the label and the login e-mail.
    EXPECT_EQ(dialog->LabelEmail->text(), "Current email on file new@tarn.test");
    EXPECT_EQ(main->LoginInfo.Email, "new@tarn.test");
    dialog->EditChangeEmail->setText(QStringLiteral("other@tarn.test"));
    // A refusal leaves the address shown as it was.
    ask(dialog->ButtonUpdateAccount, "Current password is wrong.");
    EXPECT_EQ(dialog->LabelEmail->text(), "Current email on file new@tarn.test");
    // A reply is shown as text, never as markup.
    ask(dialog->ButtonUpdateAccount, "<b>bold</b>");
    // The label is switched to plain text, so the tags appear as characters.
    EXPECT_EQ(dialog->Label6->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->Label6->text(), "<b>bold</b>");
}

TEST_F(OptionsDialog, AnAccountFormThatCannotBeSentIsLoggedWithoutAStatus) {
    create();
    const QHostAddress address(QStringLiteral("127.0.47.3"));
    // A loopback port with no listener, so the request cannot be sent.
    main->WebBaseURL =
        QStringLiteral("https://127.0.47.3:%1").arg(tarn::test::UnusedLoopbackPort(address));
    main->CurrentUser = QStringLiteral("rex");
    main->LoginGate->hide();
    dialog->UpsateEmailOptions->click();
    // The button comes back once the failure has been handled.
    ASSERT_TRUE(waitFor([&] { return dialog->UpsateEmailOptions->isEnabled(); }));
    // The failure leaves the status line empty and goes to the error log, with one entry.
    EXPECT_TRUE(dialog->Label6->text().isEmpty());
    ASSERT_EQ(ErrorLog().size(), 1);
    EXPECT_TRUE(ErrorLog().first().startsWith("ENetworkError "))
        << ErrorLog().first().toStdString();
}

#ifdef TARN_WITH_SERVER
TEST_F(OptionsDialog, AccountSettingsAgainstTarnServer) {
    const QString address = QStringLiteral("127.0.47.2");
    // The server keeps its state in a folder under TARN_TEST_ROOT.
    const QString state = qEnvironmentVariable("TARN_TEST_ROOT") + "/options-server-state";
    QDir().mkpath(state);
    tarn::test::ServerProcess server(address.toStdString(), state.toStdString());
    ASSERT_TRUE(server.Start()) << server.Output();
    // Registers the account the login below uses; the first reply field must be RC:SUSS.
    ASSERT_EQ(tarn::test::Register(server, "rex", "secret", "rex@tarn.test").fields.at(0),
              "RC:SUSS");

    create();
    WireLogin(*main);
    // The lobby connects to the test server's address.
    main->Settings.lobbyIPOverride = [address] { return address; };
    main->WebBaseURL = QStringLiteral("https://%1:%2").arg(address).arg(server.webPort);
    TLoginGate* gate = main->LoginGate;
    // A real login through the gate, with the credentials just registered.
    gate->TabControlLoginGate->setCurrentWidget(gate->TabItem1);
    main->loginFlow()->TabItem1Click();
    gate->EditUsername->setText(QStringLiteral("rex"));
    gate->EditPassword->setText(QStringLiteral("secret"));
    main->loginFlow()->ButtonSubmitClick();
    // Waits, up to 30 s, until no login request is pending.
    ASSERT_TRUE(waitFor([&] { return !main->loginFlow()->requestPending(); }, 30000));
    ASSERT_TRUE(main->IsLoggedIn()) << gate->LabelHttpResponse->text().toStdString();
    dialog->show();
    EXPECT_EQ(dialog->LabelEmail->text(), "Current email on file rex@tarn.test");

    // Clears the status first, so the wait needs the button back and a fresh reply text.
    auto press = [&](QPushButton* button) {
        dialog->setStatusText(QString());
        button->click();
        EXPECT_TRUE(waitFor(
            [&] { return button->isEnabled() && !dialog->Label6->text().isEmpty(); }, 30000));
        return dialog->Label6->text();
    };

    // The e-mail change asks for the current password.
    dialog->TabControl1->setCurrentIndex(0);
    dialog->EditChangeEmail->setText(QStringLiteral("rex@new.tarn.test"));
    dialog->EditChangeEmailAgain->setText(QStringLiteral("rex@new.tarn.test"));
    // Without the current password the service refuses the change and says why.
    EXPECT_EQ(press(dialog->ButtonUpdateAccount),
              "Your current password is required to change the email address.");
    dialog->EditAccountCurrentPW->setText(QStringLiteral("secret"));
    EXPECT_EQ(press(dialog->ButtonUpdateAccount), "Account information updated successfully.");
    EXPECT_EQ(dialog->LabelEmail->text(), "Current email on file rex@new.tarn.test");

    // E-mail options: events on, password reset off, newsletters on.
    dialog->EnableEventsYes->setChecked(true);
    dialog->PassResetNo->setChecked(true);
    dialog->EnableNewslettersYes->setChecked(true);
    EXPECT_EQ(press(dialog->UpsateEmailOptions), "Successfully saved your email settings.");
    // Events on, reset off, newsletters on give "101".
    EXPECT_EQ(main->LoginInfo.EmailSettings, "101");

    // Password change: refused with a wrong current password, then done.
    dialog->EditCurrentPW->setText(QStringLiteral("wrong"));
    dialog->EditNewPW->setText(QStringLiteral("secret2"));
    dialog->EditNewPWagain->setText(QStringLiteral("secret2"));
    EXPECT_EQ(press(dialog->ButtonChangePW), "Current password is wrong.");
    dialog->EditCurrentPW->setText(QStringLiteral("secret"));
    EXPECT_EQ(press(dialog->ButtonChangePW), "Password changed successfully.");

    // The service kept all three.
    const auto login = tarn::test::LogIn(server, "rex", "secret2");
    ASSERT_EQ(login.fields.at(0), "RC:SUSS");
    EXPECT_EQ(login.fields.at(3), "Email:rex@new.tarn.test");
    EXPECT_EQ(login.fields.at(4), "EmailSettings:101");
    main.reset(); // ends the lobby session before the server goes
    // Clears the global references before the dialog goes; the rest is released by TearDown.
    Globals() = TGlobalRefs{};
    dialog.reset();
}
#endif

#include "OptionsDialogTest.moc"
