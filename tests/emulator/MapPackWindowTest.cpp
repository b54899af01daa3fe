// The map pack installer window on the offscreen platform: its drive list
// (a temporary folder counts as a removable drive through the platform's
// test seam), installations against tarn-server and a slow scripted peer,
// progress while downloading, Restart, and its life from opening to close.
#include "EmulatorTestSupport.h"
#include "Files.h"
#include "HttpTestPeer.h"
#include "ServerHarness.h"
#include "emulator/MapPackInstall.h"
#include "emulator/mpi.h"
#include "gui/Dialogs.h"
#include "gui/Registry.h"
#include "lobby/Endpoints.h"
#include "platform/RemovableDrives.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tarn;
using namespace tarn::test;

namespace {

// Loopback address the shared server binds to. The scripted peers in later tests listen on other
// loopback addresses (.7, .8, .9), so each host is distinct.
const char kServerAddress[] = "127.0.43.6";

// Label1 text while a drive list is shown and PCSX2 is unchecked. It is compared word for word, so
// any change to the window's wording must be copied here.
const QString kMainText =
    "Please select your flash drive letter below and game you want to install the map packs for "
    "then click install. If you do not see your drive letter make sure your flash drive plug in "
    "to your computer and press refresh.";
// Label1 text when the drive search finds nothing.
const QString kNoDevices = "No devices found please insert a USB Mass Device and then click "
                           "refresh, or if using PCSX2 check the using PCSX2 box.";
// Label1 text while "Using PCSX2?" is checked.
const QString kPcsx2Text =
    "Make sure you have PCSX2 running before you click Install.Once you click Install TARN will "
    "exit PCSX2 and restart it for you once it finish configuring PCSX2 for the map packs so it "
    "important you not in middle of doing anything in PCSX2.";

// Starts one server process for the whole test program, keeping its state in a temporary directory
// owned by the environment. The result of Start is stored in started rather than asserted, so each
// fixture's SetUp can fail with the server's output instead.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        server = std::make_unique<ServerProcess>(kServerAddress, state.path().toStdString());
        started = server->Start();
    }
    // Resetting the pointer stops the server; the state directory is removed later, when the
    // environment object itself is destroyed.
    void TearDown() override { server.reset(); }
    static inline std::unique_ptr<ServerProcess> server;
    static inline bool started = false;
    QTemporaryDir state;
};
// Registered during static initialization; gtest takes ownership and runs SetUp before the first
// test.
const auto* const g_server = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// Base for every window test. It points the endpoints at the shared server, makes dialogs scripted
// and prepares a fresh drive folder. The removable-drive seam starts empty, so each test picks
// which folders count as drives.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test when the shared server failed to start, printing what it wrote.
        ASSERT_TRUE(ServerEnvironment::started) << ServerEnvironment::server->Output();
        ASSERT_TRUE(dir.isValid());
        // Scripted dialogs record their texts for takeShownTexts and take answers from
        // setNextAnswer instead of waiting for a user.
        gui::setScripted(true);
        Endpoints().MainWebHost =
            QStringLiteral("%1:%2").arg(kServerAddress).arg(ServerEnvironment::server->httpPort);
        // The expected checksum is computed from the same zip the server serves, so the check
        // passes unless a test overrides UsbMapsMd5.
        Endpoints().UsbMapsMd5 = QString::fromStdString(server::Md5Hex(server::UsbMapsZip()));
        // The lambda reads Endpoints() each time it is called. Host or checksum changes a test
        // makes after SetUp are therefore seen by it.
        SetMapPackSource(
            [] { return TMapPackSource{Endpoints().mainWebUrl(), Endpoints().UsbMapsMd5}; });
        // The "stick" folder is only created here. It counts as a drive only after a test passes
        // it to SetExtraRemovableDriveRoots.
        drive = dir.path() + "/stick";
        QDir().mkpath(drive);
        platform::SetExtraRemovableDriveRoots({});
    }
    void TearDown() override {
        // The QPointer is null if the window was already destroyed, for example by closing it, so
        // only a live window is deleted.
        if (window)
            delete window.data();
        platform::SetExtraRemovableDriveRoots({});
        gui::setScripted(false);
        SetMapPackSource({});
        // Resets the endpoints to defaults so the next test starts from the same values.
        Endpoints() = TEndpoints{};
    }
    // Keeps the window in the guarded pointer so TearDown can delete it only if it still exists.
    TMPinstaller* open() {
        window = ShowMapPackInstaller();
        return window;
    }
    // A real mouse click, so the button's clicked signal runs as it would for a user.
    static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    QTemporaryDir dir;
    QString drive;
    QPointer<TMPinstaller> window;
};

// Right after opening, every child widget has an object name, the game defaults to SOCOMCA, the
// progress panel is hidden and the window is recorded in Globals(). Changing ComboBox2 updates
// TargetGame immediately.
TEST_F(WindowFixture, ControlsAtCreation) {
    TMPinstaller* w = open();
    EXPECT_EQ(w->windowTitle(), "SOCOM3/CA Map Pack Installer");
    EXPECT_TRUE(w->isWindow());
    for (QWidget* child : w->findChildren<QWidget*>())
        EXPECT_FALSE(child->objectName().isEmpty()) << child->metaObject()->className();
    EXPECT_EQ(w->ComboBox2->currentText(), "SOCOMCA");
    EXPECT_EQ(w->TargetGame, "SOCOMCA");
    EXPECT_EQ(w->CheckBoxPCSX2->text(), "Using PCSX2?");
    EXPECT_EQ(w->Label2->text(), "Please select game");
    EXPECT_EQ(w->Label3->text(), "Select your flash drive below");
    EXPECT_EQ(w->Button2->text(), "Restart");
    EXPECT_EQ(w->Button3->text(), "Refresh Devices");
    EXPECT_TRUE(w->Button1->isEnabled());
    EXPECT_FALSE(w->PanelInProgress->isVisible());
    EXPECT_EQ(Globals().MPinstaller, w);
    w->ComboBox2->setCurrentText("SOCOM3");
    EXPECT_EQ(w->TargetGame, "SOCOM3");
}

TEST_F(WindowFixture, WithoutADriveTheButtonRefreshes) {
    // Skipped on machines with real removable drives, because the list would then not be empty.
    if (!platform::RemovableDriveRoots().isEmpty())
        GTEST_SKIP() << "this machine has removable drives mounted";
    TMPinstaller* w = open();
    EXPECT_FALSE(w->RemovableDriveFound);
    EXPECT_EQ(w->Button1->text(), "Refresh");
    EXPECT_EQ(w->Label1->text(), kNoDevices);
    // A stick plugged in: "Refresh" finds it.
    platform::SetExtraRemovableDriveRoots({drive});
    // With no drive, Button1 reads "Refresh"; clicking it reruns the drive search, which now sees
    // the folder.
    click(w->Button1);
    EXPECT_EQ(w->Button1->text(), "Install");
    EXPECT_EQ(w->ComboBox1->currentText(), drive);
    EXPECT_EQ(w->Label1->text(), kMainText);
    EXPECT_FALSE(w->PanelInProgress->isVisible());
    // Either no installation task ran, or it was canceled.
    EXPECT_TRUE(w->InstallTask.isCanceled() || !w->InstallTask.isStarted());
}

TEST_F(WindowFixture, UsingPcsx2SwitchesTheTexts) {
    platform::SetExtraRemovableDriveRoots({drive});
    TMPinstaller* w = open();
    w->CheckBoxPCSX2->setChecked(true);
    EXPECT_EQ(w->Label1->text(), kPcsx2Text);
    EXPECT_EQ(w->Button1->text(), "Install");
    w->CheckBoxPCSX2->setChecked(false);
    EXPECT_EQ(w->Label1->text(), kMainText);
    w->CheckBoxPCSX2->setChecked(true);
    click(w->Button3); // "Refresh Devices" unchecks it
    EXPECT_FALSE(w->CheckBoxPCSX2->isChecked());
    EXPECT_EQ(w->ComboBox1->count(), 1);
}

// With two drives none is preselected (index -1), and Install does nothing until one is chosen.
// The files then go only to the chosen drive.
TEST_F(WindowFixture, SeveralDrivesNeedAChoice) {
    const QString second = dir.path() + "/card";
    QDir().mkpath(second);
    platform::SetExtraRemovableDriveRoots({drive, second});
    TMPinstaller* w = open();
    ASSERT_GE(w->ComboBox1->count(), 2);
    EXPECT_EQ(w->ComboBox1->currentIndex(), -1);
    click(w->Button1);
    EXPECT_FALSE(w->PanelInProgress->isVisible()); // nothing started
    EXPECT_TRUE(w->Button1->isEnabled());
    EXPECT_EQ(w->Label1->text(), kMainText);
    w->ComboBox1->setCurrentIndex(w->ComboBox1->findText(second));
    w->ComboBox2->setCurrentText("SOCOM3");
    click(w->Button1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->LabelProgress->text() == "All done!"; }, 30000))
        << w->Label1->text().toStdString();
    // 11 is the number of RUN files, as in "Working on file 1 out of 11 files" below.
    EXPECT_EQ(QDir(second + "/SOCOM3/RUN").entryList(QDir::Files).size(), 11);
    EXPECT_FALSE(QFileInfo::exists(drive + "/SOCOM3"));
}

// A full USB install covers the busy state, the bar reaching 100, the success text, byte-for-byte
// files and the request order. It ends with Restart restoring the idle window.
TEST_F(WindowFixture, UsbInstallOntoARemovableDrive) {
    platform::SetExtraRemovableDriveRoots({drive});
    TMPinstaller* w = open();
    ASSERT_EQ(w->ComboBox1->currentText(), drive); // the one drive is chosen
    w->ComboBox2->setCurrentText("SOCOM3");
    click(w->Button1);
    EXPECT_TRUE(w->PanelInProgress->isVisible());
    EXPECT_FALSE(w->Button1->isEnabled());
    EXPECT_FALSE(w->Button3->isEnabled());
    // Label1 is cleared while the installation runs.
    EXPECT_TRUE(w->Label1->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->LabelProgress->text() == "All done!"; }, 30000))
        << w->Label1->text().toStdString();
    EXPECT_EQ(w->ProgressBar1->value(), 100);
    EXPECT_EQ(w->Label1->text(),
              "The map packs have been installed on to your flash drive! Plug your flash drive "
              "in to your PS2/3. Please notice it takes about 15 seconds for the map packs to "
              "load.");
    // The buttons stay as they are until "Restart".
    EXPECT_FALSE(w->Button1->isEnabled());
    EXPECT_FALSE(w->Button3->isEnabled());
    for (const QString& name : RunFileNames())
        EXPECT_EQ(ReadAll(drive + "/SOCOM3/RUN/" + name),
                  QByteArray::fromStdString(server::MapPackFile("SOCOM3", name.toStdString())));
    // The server was asked for them in order.
    QStringList served;
    // The server's log may lag behind the finished install, so it is polled. For " GET
    // /SOCOM3/RUN/X.ZAR HTTP..." the path is cut at the next space, and section('/', 3) keeps
    // "X.ZAR".
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            served.clear();
            for (const QString& line :
                 QString::fromStdString(ServerEnvironment::server->Output()).split('\n'))
                if (line.contains(" GET /SOCOM3/RUN/"))
                    served << line.section(" GET ", 1).section(' ', 0, 0).section('/', 3);
            return served.size() >= 11;
        },
        5000));
    // Only the last 11 names are compared, because the shared server's output also holds requests
    // from earlier tests.
    EXPECT_EQ(served.mid(served.size() - 11), RunFileNames());

    click(w->Button2);
    EXPECT_TRUE(w->Button1->isEnabled());
    EXPECT_TRUE(w->Button3->isEnabled());
    EXPECT_FALSE(w->PanelInProgress->isVisible());
    EXPECT_EQ(w->Label1->text(), kMainText);
}

// A slow peer shows the bar taking several in-between values while timers still fire, so the
// download does not block the GUI thread. Restart is then pressed mid-download.
TEST_F(WindowFixture, ProgressMovesWhileTheWindowAnswersAndRestartStopsTheDownload) {
    HttpTestPeer peer;
    ASSERT_TRUE(peer.listen(QHostAddress("127.0.43.7")));
    const QString first = "/SOCOMCA/RUN/" + RunFileNames().first();
    // 2 MiB in 32 KiB pieces, one every 20 ms: more than a second.
    peer.answer(first, {200, QByteArray(2 * 1024 * 1024, 'm'), 32 * 1024, 20});
    // authority() gives the host:port form that MainWebHost holds.
    Endpoints().MainWebHost = QUrl(peer.baseUrl()).authority();
    platform::SetExtraRemovableDriveRoots({drive});
    TMPinstaller* w = open();
    click(w->Button1);

    QSet<int> seen;
    bool timerRan = false;
    // A zero-delay timer runs only once the event loop gets a turn.
    QTimer::singleShot(0, [&] { timerRan = true; });
    // Read the bar as often as the event loop lets us.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const int v = w->ProgressBar1->value();
            if (v > 0 && v < 100)
                seen.insert(v);
            // Needs three distinct values strictly between 0 and 100.
            return seen.size() >= 3;
        },
        20000))
        << seen.size();
    // The window took events all the while.
    EXPECT_TRUE(timerRan);
    w->ComboBox2->setCurrentText("SOCOM3");
    EXPECT_EQ(w->TargetGame, "SOCOM3");
    // The install is still on the first file, since the peer is slow on it.
    EXPECT_EQ(w->LabelProgress->text(), "Working on file 1 out of 11 files");

    // Restart in the middle of the download: the window is reset and the
    // installation does not touch it again; no partial file is left.
    click(w->Button2);
    EXPECT_FALSE(w->PanelInProgress->isVisible());
    EXPECT_TRUE(w->Button1->isEnabled());
    EXPECT_TRUE(w->Button3->isEnabled());
    EXPECT_EQ(w->Label1->text(), kMainText);
    // Waits for the canceled background task to end, then checks that no late update changed the
    // window.
    w->InstallTask.waitForFinished();
    QTest::qWait(100); // give a stray update the chance to arrive
    EXPECT_EQ(w->Label1->text(), kMainText);
    EXPECT_FALSE(w->PanelInProgress->isVisible());
    // QDir::Hidden is included so a hidden temporary file would also be counted.
    EXPECT_TRUE(QDir(drive + "/SOCOMCA/RUN").entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Only the first file was requested, so the download stopped rather than moving on to the next
    // file.
    EXPECT_EQ(peer.requests(), QStringList{first});
}

// The peer has no answer set up, so the first RUN file gets a 404. The error names its URL and the
// buttons become usable again.
TEST_F(WindowFixture, AFailedDownloadIsReportedWithTheButtonsBack) {
    HttpTestPeer peer;
    ASSERT_TRUE(peer.listen(QHostAddress("127.0.43.8")));
    Endpoints().MainWebHost = QUrl(peer.baseUrl()).authority();
    platform::SetExtraRemovableDriveRoots({drive});
    TMPinstaller* w = open();
    click(w->Button1);
    const QString expected = "The server answered 404 Not Found for " + peer.baseUrl() +
                             "/SOCOMCA/RUN/3FA521AB.ZAR\nYou may press restart button to try again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Label1->text() == expected; }, 10000))
        << w->Label1->text().toStdString();
    EXPECT_NE(w->LabelProgress->text(), "All done!");
    EXPECT_TRUE(w->Button1->isEnabled());
    EXPECT_TRUE(w->Button2->isEnabled());
    EXPECT_TRUE(w->Button3->isEnabled());
}

// For PCSX2 tests the fake emulator works in data(). TearDown kills the processes it recorded
// before running the base TearDown, and the lock member is held for the whole test.
class Pcsx2WindowFixture : public WindowFixture {
protected:
    void TearDown() override {
        KillRecorded(data());
        WindowFixture::TearDown();
    }
    QString data() const { return dir.path() + "/pcsx2/"; }
    FakeEmulatorLock lock;
};

TEST_F(Pcsx2WindowFixture, Pcsx2InstallationToTheEnd) {
    // The starting ini sets the USB plugin to the null plugin; the install must rewrite both
    // files.
    WriteAll(data() + "inis/PCSX2_ui.ini", "[Filenames]\r\nUSB=USBnull.dll\r\n");
    WriteAll(data() + "inis/USBqemu-wheel.ini", "[devices]\r\n");
    FakeEmulator emu(data(), "PCSX2");
    ASSERT_TRUE(emu.started());
    TMPinstaller* w = open();
    w->CheckBoxPCSX2->setChecked(true);
    // The single question, whether to overwrite the existing USB plugin settings, is answered Yes
    // in advance.
    gui::setNextAnswer(gui::Answer::Yes); // overwrite the USB plugin's settings
    click(w->Button1);
    EXPECT_TRUE(w->Pcsx2Mode);
    EXPECT_FALSE(w->Button1->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->LabelProgress->text() == "All done!"; }, 30000))
        << w->Label1->text().toStdString();
    EXPECT_EQ(w->ProgressBar1->value(), 100);
    EXPECT_TRUE(w->Button1->isEnabled());
    EXPECT_TRUE(w->Button3->isEnabled());
    EXPECT_FALSE(w->CheckBoxPCSX2->isChecked());
    // The drive list again.
    EXPECT_TRUE(w->Label1->text() == kNoDevices || w->Label1->text() == kMainText)
        << w->Label1->text().toStdString();
    const QStringList shown = gui::takeShownTexts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).startsWith("Tarn detected you already have usb plugin"));
    EXPECT_EQ(ReadAll(data() + "inis/USBqemu-wheel.ini"), UsbPluginIniBytes(data()));
    EXPECT_EQ(ReadAll(data() + "inis/PCSX2_ui.ini"),
              "[Filenames]\r\nUSB=USBqemu-wheel-0.8.1.dll\r\n");
    // The installer stops the emulator and starts it again, so two starts are recorded.
    EXPECT_TRUE(emu.waitForEnd());
    EXPECT_TRUE(WaitForStarts(data(), 2));
}

// One window goes through two failures: a checksum that does not match, then no emulator running.
TEST_F(Pcsx2WindowFixture, CorruptDownloadAndMissingEmulator) {
    {
        FakeEmulator emu(data(), "pcsx2-qt");
        // A checksum that differs from the served zip's.
        Endpoints().UsbMapsMd5 = "5C2FCA9B227546872D8CD904C82E594B"; // not this server's
        TMPinstaller* w = open();
        w->CheckBoxPCSX2->setChecked(true);
        click(w->Button1);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return w->LabelProgress->text() ==
                       "Download appears to be corrupt. You can try again.";
            },
            30000))
            << w->Label1->text().toStdString();
        EXPECT_TRUE(w->Button1->isEnabled());
        EXPECT_TRUE(w->Button3->isEnabled());
        EXPECT_FALSE(w->CheckBoxPCSX2->isChecked());
        // The emulator is left running when the download fails.
        EXPECT_TRUE(emu.running());
    }
    // No emulator: the message, and the window stays busy until "Restart".
    TMPinstaller* w = window;
    w->CheckBoxPCSX2->setChecked(true);
    click(w->Button1);
    QStringList shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // takeShownTexts empties the record on each call, so the texts are accumulated across
            // polls.
            shown += gui::takeShownTexts();
            return !shown.isEmpty();
        },
        10000));
    EXPECT_EQ(shown, QStringList{"Is PCSX2 running? If you wish to install the map packs for PCSX2 "
                                 "please start PCSX2 and try again. If want you to install the map "
                                 "packs for PS2/PS3 uncheck the Using PCSX2 box."});
    // After the message the window stays busy until Restart.
    EXPECT_FALSE(w->Button1->isEnabled());
    EXPECT_TRUE(w->PanelInProgress->isVisible());
    click(w->Button2);
    EXPECT_TRUE(w->Button1->isEnabled());
}

// Closing destroys the window, which is deferred and hence awaited, and clears
// Globals().MPinstaller. The next opening builds a new window with the default game.
TEST_F(WindowFixture, ClosingDestroysTheWindowAndTheNextOpeningIsFresh) {
    TMPinstaller* w = open();
    QPointer<TMPinstaller> first = w;
    w->ComboBox2->setCurrentText("SOCOM3");
    // Opening while the window exists returns the same window.
    EXPECT_EQ(ShowMapPackInstaller(), w); // open: shown again, not made again
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
    EXPECT_EQ(Globals().MPinstaller, nullptr);
    TMPinstaller* again = open();
    EXPECT_EQ(again->ComboBox2->currentText(), "SOCOMCA");
    EXPECT_TRUE(again->isVisible());
}

// Closing during a download destroys the window and ends the task, leaving no partial file. 1 MiB
// as 64 pieces of 16 KiB at 20 ms takes about 1.3 s.
TEST_F(WindowFixture, ClosingDuringAnInstallationStopsIt) {
    HttpTestPeer peer;
    ASSERT_TRUE(peer.listen(QHostAddress("127.0.43.9")));
    peer.answer("/SOCOMCA/RUN/" + RunFileNames().first(),
                {200, QByteArray(1024 * 1024, 'm'), 16 * 1024, 20});
    Endpoints().MainWebHost = QUrl(peer.baseUrl()).authority();
    platform::SetExtraRemovableDriveRoots({drive});
    TMPinstaller* w = open();
    click(w->Button1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ProgressBar1->value() > 0; }, 10000));
    // The future is copied before closing, because w is destroyed afterwards.
    QFuture<void> task = w->InstallTask;
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    task.waitForFinished();
    EXPECT_TRUE(QDir(drive + "/SOCOMCA/RUN").entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
