// The map pack installations without the window: against tarn-server's
// files (the map pack files and usbmaps.zip), a scripted HTTP peer for the
// faults (404, a cut transfer, a hostile archive) and a fake emulator.
#include "EmulatorTestSupport.h"
#include "Files.h"
#include "HttpTestPeer.h"
#include "ServerHarness.h"
#include "emulator/HttpDownload.h"
#include "emulator/MapPackInstall.h"
#include "emulator/ZipExtract.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <deque>
#include <sys/stat.h>

using namespace tarn;
using namespace tarn::test;

namespace {

const char kServerAddress[] = "127.0.43.1";

QByteArray Bytes(const std::string& s) {
    return QByteArray::fromStdString(s);
}

// Records what an installation shows, in order, and answers its questions.
class RecordingUi : public TMapPackUi {
public:
    // Each entry starts with a word naming the call, so texts() and the tests can pick out kinds
    // and order.
    QStringList events;  // "text ...", "message ...", "ask ...", "done flash", ...
    QList<int> progress; // download and item progress, in percent
    std::deque<bool> answers;
    int cancelAfterTexts = -1; // cancel once this many texts were shown

    void ProgressText(const QString& text) override {
        events << "text " + text;
        // With cancelAfterTexts 2, showing the second text sets cancelled, and the installation
        // sees it at its next Cancelled() call.
        if (cancelAfterTexts >= 0 && texts().size() >= cancelAfterTexts)
            cancelled = true;
    }
    void DownloadProgress(qint64 contentLength, qint64 readCount) override {
        // Percent of the bytes read: 35000 of 70000 gives 50.
        progress << int(readCount * 100 / contentLength);
    }
    void ItemProgress(int percent) override { progress << percent; }
    bool AskYesNo(const QString& question) override {
        events << "ask " + question;
        // Questions past the scripted answers are answered No.
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void Message(const QString& text) override { events << "message " + text; }
    void FlashDriveDone() override { events << "done flash"; }
    void Pcsx2Done() override { events << "done pcsx2"; }
    void DownloadCorrupt() override { events << "corrupt"; }
    void Failed(const QString& error) override { events << "failed " + error; }
    bool Cancelled() override { return cancelled; }

    QStringList texts() const {
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith("text "))
                out << e.mid(5);
        return out;
    }
    QString last() const { return events.isEmpty() ? QString() : events.last(); }

    bool cancelled = false;
};

// tarn-server on its own loopback address, for the whole test program.
class ServerEnvironment : public ::testing::Environment {
public:
    // Started once for the whole program. A failed start is kept in started, and every fixture's
    // SetUp reports it with the server's output.
    void SetUp() override {
        server = std::make_unique<ServerProcess>(kServerAddress, state.path().toStdString());
        started = server->Start();
    }
    void TearDown() override { server.reset(); }
    static inline std::unique_ptr<ServerProcess> server;
    static inline bool started = false;
    QTemporaryDir state;
};
// Registering at namespace scope makes gtest run SetUp before the first test and TearDown after
// the last one.
const auto* const g_server = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// The URL carries the HTTP port the server got at Start. The digest is computed from the same
// archive bytes the server serves, so a full download matches it.
TMapPackSource ServerSource() {
    return {
        QStringLiteral("http://%1:%2").arg(kServerAddress).arg(ServerEnvironment::server->httpPort),
        QString::fromStdString(server::Md5Hex(server::UsbMapsZip()))};
}

// The paths the server served since the log line `mark`, waiting until at
// least `expected` of them are logged (its log reaches us a little later).
QStringList ServedPaths(std::size_t* mark, int expected = 0) {
    // Re-reads the server's whole output on each pass and counts only lines from *mark on, taking
    // from lines with both "http " and " GET " the word after " GET ". Events are processed
    // between passes. Once at least expected paths are found, or after five seconds, *mark moves
    // past every complete line, so the next call sees only newer requests. With expected 0, the
    // first pass returns.
    QStringList paths;
    QDeadlineTimer deadline(5000);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString log = QString::fromStdString(ServerEnvironment::server->Output());
        // Complete lines only.
        const QStringList lines =
            log.left(log.lastIndexOf('\n') + 1).split('\n', Qt::SkipEmptyParts);
        paths.clear();
        for (qsizetype i = qsizetype(*mark); i < lines.size(); ++i) {
            const qsizetype at = lines[i].indexOf(" GET ");
            if (lines[i].contains("http ") && at >= 0)
                paths << lines[i].mid(at + 5).section(' ', 0, 0);
        }
        if (paths.size() >= expected || deadline.hasExpired()) {
            *mark = std::size_t(lines.size());
            return paths;
        }
    }
}

class MapPackFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ServerEnvironment::started) << ServerEnvironment::server->Output();
        ASSERT_TRUE(dir.isValid());
        drive = dir.path() + "/drive";
        QDir().mkpath(drive);
        // Moves mark past everything served before this test, including the requests of earlier
        // tests.
        ServedPaths(&mark);
    }
    QTemporaryDir dir;
    QString drive;
    std::size_t mark = 0;
    RecordingUi ui;
};

// ---- flash drive ----

TEST_F(MapPackFixture, FlashDriveGetsTheElevenFilesInOrder) {
    Ps2MpInstall(drive, "SOCOM3", ServerSource(), ui);
    ASSERT_EQ(ui.last(), "done flash") << ui.events.join('\n').toStdString();
    QStringList expectedTexts, expectedPaths;
    // File k must be RunFileNames()[k-1], with one progress text per file. The server must have
    // served the same eleven paths in the same order.
    for (int k = 1; k <= 11; ++k) {
        const QString name = RunFileNames().at(k - 1);
        expectedTexts << QString("Working on file %1 out of 11 files").arg(k);
        expectedPaths << "/SOCOM3/RUN/" + name;
        EXPECT_EQ(ReadAll(drive + "/SOCOM3/RUN/" + name),
                  Bytes(server::MapPackFile("SOCOM3", name.toStdString())))
            << name.toStdString();
    }
    EXPECT_EQ(ui.texts(), expectedTexts);
    EXPECT_EQ(ServedPaths(&mark, 11), expectedPaths);
    EXPECT_EQ(expectedPaths.first(), "/SOCOM3/RUN/3FA521AB.ZAR");
    // Nothing else in the folder (no temporary files).
    EXPECT_EQ(QDir(drive + "/SOCOM3/RUN").entryList(QDir::Files).size(), 11);
}

TEST_F(MapPackFixture, FlashDriveReportsA404InsteadOfAllDone) {
    // The earlier file survives a 404 on the first download. The installation writes no other file
    // and reports the full URL.
    WriteAll(drive + "/SOCOM2/RUN/3FA521AB.ZAR", "kept from before");
    Ps2MpInstall(drive, "SOCOM2", ServerSource(), ui);
    EXPECT_EQ(ui.last(), QString("failed The server answered 404 Not Found for %1/SOCOM2/RUN/"
                                 "3FA521AB.ZAR")
                             .arg(ServerSource().BaseUrl));
    EXPECT_FALSE(ui.events.contains("done flash"));
    // The error page was not stored over the file.
    EXPECT_EQ(ReadAll(drive + "/SOCOM2/RUN/3FA521AB.ZAR"), "kept from before");
    EXPECT_EQ(QDir(drive + "/SOCOM2/RUN").entryList(QDir::Files).size(), 1);
}

TEST_F(MapPackFixture, FlashDriveCutDownloadLeavesNoPartialFile) {
    HttpTestPeer peer;
    ASSERT_TRUE(peer.listen(QHostAddress("127.0.43.2")));
    // The peer promises 200000 bytes but closes after 70000, without chunks.
    peer.answer("/SOCOMCA/RUN/3FA521AB.ZAR", {200, QByteArray(200000, 'Z'), 0, 0, 70000});
    Ps2MpInstall(drive, "SOCOMCA", {peer.baseUrl(), {}}, ui);
    ASSERT_TRUE(ui.last().startsWith("failed ")) << ui.last().toStdString();
    EXPECT_FALSE(QFileInfo::exists(drive + "/SOCOMCA/RUN/3FA521AB.ZAR"));
    // Hidden files are listed too, so not even a temporary file may remain.
    EXPECT_TRUE(QDir(drive + "/SOCOMCA/RUN").entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Qt's HTTP client may try a dropped GET once more; never the next file.
    EXPECT_FALSE(peer.requests().isEmpty());
    // Every request the peer saw was for the first file, whether there was one or two.
    EXPECT_EQ(peer.requests().filter("/SOCOMCA/RUN/3FA521AB.ZAR").size(), peer.requests().size());
}

TEST_F(MapPackFixture, FlashDriveStopsWhenCancelled) {
    // The second progress text cancels, so only the first file is written.
    ui.cancelAfterTexts = 2;
    Ps2MpInstall(drive, "SOCOMCA", ServerSource(), ui);
    EXPECT_EQ(ui.texts().size(), 2);
    EXPECT_FALSE(ui.events.contains("done flash"));
    EXPECT_EQ(QDir(drive + "/SOCOMCA/RUN").entryList(QDir::Files).size(), 1);
}

TEST_F(MapPackFixture, FlashDriveThatCannotBeWritten) {
    // A missing drive folder fails. A plain file where the SOCOM3 folder belongs then makes RUN
    // impossible to create, and the message names that folder.
    Ps2MpInstall(dir.path() + "/no-such-drive", "SOCOM3", ServerSource(), ui);
    EXPECT_TRUE(ui.last().startsWith("failed ")) << ui.last().toStdString();
    WriteAll(drive + "/SOCOM3", "a file, not a folder");
    ui.events.clear();
    Ps2MpInstall(drive, "SOCOM3", ServerSource(), ui);
    EXPECT_EQ(ui.last(), "failed Unable to create the folder " + drive + "/SOCOM3/RUN");
}

// ---- PCSX2 ----

class Pcsx2InstallFixture : public MapPackFixture {
protected:
    // data is the folder of the fake emulator. The user root under XDG_CONFIG_HOME is removed
    // before and after each test.
    void SetUp() override {
        MapPackFixture::SetUp();
        data = dir.path() + "/pcsx2/";
        QDir(userRoot()).removeRecursively();
    }
    void TearDown() override {
        // Kills the emulators the installation started again from data, which no FakeEmulator
        // object owns.
        KillRecorded(data);
        QDir(userRoot()).removeRecursively();
    }
    static QString userRoot() { return qEnvironmentVariable("XDG_CONFIG_HOME") + "/PCSX2/"; }
    // Download and extraction texts appear only when those steps run; the other five texts always
    // do.
    QStringList fullTexts(bool download, bool extract) const {
        QStringList t;
        if (download)
            t << "Downloading...";
        t << "Checking File...";
        if (extract)
            t << "Extracting files.";
        t << "Exiting PCSX2"
          << "Configuring PCSX2"
          << "Cleaning up"
          << "Starting PCSX2.exe";
        return t;
    }

    FakeEmulatorLock lock;
    QString data;
    TMapPackPlatform platform;
};

TEST_F(Pcsx2InstallFixture, FreshInstallation) {
    const QByteArray ui_ini =
        "[Filenames]\r\nGS=GSdx.dll\r\nUSB=USBnull.dll\r\nDEV9=dev9ghz.dll\r\n";
    WriteAll(data + "inis/PCSX2_ui.ini", ui_ini);
    // Running as PCSX2 from data, so the installation puts the image, plugin and settings under
    // data.
    FakeEmulator emu(data, "PCSX2");
    ASSERT_TRUE(emu.started());

    Pcsx2InstallMp(ServerSource(), platform, ui);

    ASSERT_EQ(ui.last(), "done pcsx2") << ui.events.join('\n').toStdString();
    EXPECT_EQ(ui.texts(), fullTexts(true, true));
    EXPECT_EQ(ServedPaths(&mark, 1), QStringList{"/PCSX2/usbmaps.zip"});
    EXPECT_FALSE(ui.progress.isEmpty());
    EXPECT_EQ(ui.progress.last(), 100);
    // Extracted, the plugin moved to the plugins folder, the archive gone.
    EXPECT_EQ(ReadAll(data + "usbmaps.ima").size(), 64 * 1024);
    EXPECT_FALSE(QFileInfo::exists(data + "USBqemu-wheel-0.8.1.dll"));
    EXPECT_TRUE(ReadAll(data + "plugins/USBqemu-wheel-0.8.1.dll").startsWith("MZ"));
    EXPECT_FALSE(QFileInfo::exists(data + "usbmaps.zip"));
    EXPECT_EQ(ReadAll(data + "inis/USBqemu-wheel.ini"), UsbPluginIniBytes(data));
    // Only the USB value changes; the other lines and their CRLF endings stay.
    EXPECT_EQ(ReadAll(data + "inis/PCSX2_ui.ini"),
              "[Filenames]\r\nGS=GSdx.dll\r\nUSB=USBqemu-wheel-0.8.1.dll\r\nDEV9=dev9ghz.dll\r\n");
    // Stopped and started again.
    EXPECT_TRUE(emu.waitForEnd());
    EXPECT_TRUE(WaitForStarts(data, 2));
}

TEST_F(Pcsx2InstallFixture, UsbPluginSettingsFileBytes) {
    EXPECT_EQ(UsbPluginIniBytes("/home/rex/.config/PCSX2/"),
              QByteArray("[Interface]\r\nLogging=0\r\n[devices]\r\nDFP Passthrough=0\r\n"
                         "port_0=msd\r\nport_1=headset\r\nwheel_type_0=0\r\nwheel_type_1=0\r\n"
                         "[pad 0]\r\ndevice_api=dinput\r\n[msd 1]\r\ndevice_api=cstdio\r\n"
                         "[pad 1]\r\ndevice_api=dinput\r\n[msd cstdio 0]\r\n"
                         "Path=/home/rex/.config/PCSX2/usbmaps.ima\r\n[msd 0]\r\n"
                         "device_api=cstdio\r\n[headset 1]\r\ndevice_api=wasapi\r\n"));
}

TEST_F(Pcsx2InstallFixture, KeptArchiveWithTheRightDigestIsNotDownloaded) {
    // A kept archive with the expected digest skips the download: there is no Downloading text and
    // no served path.
    WriteAll(data + "usbmaps.zip", Bytes(server::UsbMapsZip()));
    FakeEmulator emu(data, "PCSX2");
    Pcsx2InstallMp(ServerSource(), platform, ui);
    ASSERT_EQ(ui.last(), "done pcsx2") << ui.events.join('\n').toStdString();
    EXPECT_EQ(ui.texts(), fullTexts(false, true));
    EXPECT_TRUE(ServedPaths(&mark).isEmpty());
}

TEST_F(Pcsx2InstallFixture, KeptArchiveWithAWrongDigestIsDownloadedOnceMore) {
    // A kept archive with the wrong digest costs one extra Checking File before the download.
    WriteAll(data + "usbmaps.zip", "half an archive");
    FakeEmulator emu(data, "pcsx2-qt");
    Pcsx2InstallMp(ServerSource(), platform, ui);
    ASSERT_EQ(ui.last(), "done pcsx2") << ui.events.join('\n').toStdString();
    EXPECT_EQ(ui.texts(), QStringList{"Checking File..."} + fullTexts(true, true));
    EXPECT_EQ(ServedPaths(&mark, 1), QStringList{"/PCSX2/usbmaps.zip"});
}

TEST_F(Pcsx2InstallFixture, WrongDigestTwiceIsReportedAsCorrupt) {
    FakeEmulator emu(data, "pcsx2-qt");
    TMapPackSource source = ServerSource();
    // A digest the served archive does not have: both tries fail the check, the archive is
    // removed, and the emulator is not stopped.
    source.ExpectedMd5 = "5C2FCA9B227546872D8CD904C82E594B";
    Pcsx2InstallMp(source, platform, ui);
    EXPECT_EQ(ui.last(), "corrupt");
    EXPECT_EQ(ui.texts(), (QStringList{"Downloading...", "Checking File...", "Downloading...",
                                       "Checking File..."}));
    EXPECT_EQ(ServedPaths(&mark, 2), (QStringList{"/PCSX2/usbmaps.zip", "/PCSX2/usbmaps.zip"}));
    EXPECT_FALSE(QFileInfo::exists(data + "usbmaps.zip"));
    EXPECT_TRUE(emu.running()); // never stopped
}

TEST_F(Pcsx2InstallFixture, ExistingImageAndPluginAreNotExtracted) {
    // Existing files are kept, so the run shows no extraction text.
    WriteAll(data + "usbmaps.ima", "the user's image");
    WriteAll(data + "USBqemu-wheel-0.8.1.dll", "the user's plugin");
    FakeEmulator emu(data, "pcsx2-qt");
    Pcsx2InstallMp(ServerSource(), platform, ui);
    ASSERT_EQ(ui.last(), "done pcsx2") << ui.events.join('\n').toStdString();
    EXPECT_EQ(ui.texts(), fullTexts(true, false));
    EXPECT_EQ(ReadAll(data + "usbmaps.ima"), "the user's image");
    EXPECT_EQ(ReadAll(data + "plugins/USBqemu-wheel-0.8.1.dll"), "the user's plugin");
}

TEST_F(Pcsx2InstallFixture, ExistingUsbSettingsAreOverwrittenOnlyOnYes) {
    // A USB settings file the installation cannot parse, placed under inis_1.4.0.
    const QString usbIni = data + "inis_1.4.0/USBqemu-wheel.ini";
    const QString question =
        "ask Tarn detected you already have usb plugin configuration file, but was not able to "
        "parse it would you like Tarn to overwrite your configuration file with USB plugin setup "
        "and config for the map packs?\n Note if using Usb Headset you would need to reconfig the "
        "usb plugin for usb headset.";
    const QString manual =
        "message You can manually config usb plugin for map packs. Go to Pcsx2 app and look for "
        "config menu then USB > Usb Plugin Settings. Once there select device port to msd and and "
        "device api to same port you selected with device port, but select cstdio. Then click "
        "config butotn and look for usbmaps.ima it should be in PCSX2 main directory.";
    // Runs once per answer, each time with a new emulator and UI. KillRecorded ends the relaunched
    // emulator before the next run.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        WriteAll(usbIni, "[devices]\r\nport_0=headset\r\n");
        FakeEmulator emu(data, "pcsx2-qt");
        RecordingUi answered;
        answered.answers = {yes};
        Pcsx2InstallMp(ServerSource(), platform, answered);
        ASSERT_EQ(answered.last(), "done pcsx2") << answered.events.join('\n').toStdString();
        EXPECT_TRUE(answered.events.contains(question));
        EXPECT_EQ(answered.events.contains(manual), !yes);
        EXPECT_EQ(ReadAll(usbIni),
                  yes ? UsbPluginIniBytes(data) : QByteArray("[devices]\r\nport_0=headset\r\n"));
        KillRecorded(data);
    }
}

TEST_F(Pcsx2InstallFixture, UnderProgramFilesTheDataFolderIsTheUsersAndThePluginNeedsRights) {
    // dir/programs counts as a program folder, so an emulator under it uses the user root as its
    // data folder.
    platform.ProgramFolders = {dir.path() + "/programs"};
    QStringList elevated;
    // Records the program and its arguments instead of running them, and reports success.
    platform.RunElevated = [&](const QString& program, const QStringList& args) {
        elevated << program << args;
        return true;
    };
    const QString question =
        "ask Detected Pcsx2 is in program folder. Tarn would need admin primission to copy usb "
        "plugin file in Pcsx2 plug in file located in Program Files/Pcsx2. If you click Yes "
        "button Tarn request admin primission and attemp to copy plug in in the correct place if "
        "you click no you can manually copy the file.";
    const QString program = dir.path() + "/programs/pcsx2/";
    {
        FakeEmulator emu(program, "PCSX2");
        ui.answers = {true};
        Pcsx2InstallMp(ServerSource(), platform, ui);
        ASSERT_EQ(ui.last(), "done pcsx2") << ui.events.join('\n').toStdString();
        EXPECT_TRUE(ui.events.contains(question));
        // On Yes, the plugin goes from the user root into the emulator's Plugins folder in one
        // elevated mv.
        EXPECT_EQ(elevated, (QStringList{"mv", userRoot() + "USBqemu-wheel-0.8.1.dll",
                                         program + "Plugins/"}));
        EXPECT_TRUE(QFileInfo::exists(userRoot() + "usbmaps.ima"));
        EXPECT_EQ(ReadAll(userRoot() + "inis/USBqemu-wheel.ini"), UsbPluginIniBytes(userRoot()));
        KillRecorded(program);
    }
    FakeEmulator emu(program, "PCSX2");
    RecordingUi no;
    no.answers = {false};
    elevated.clear();
    Pcsx2InstallMp(ServerSource(), platform, no);
    // On No, nothing is run elevated, and a message explains the manual copy.
    EXPECT_TRUE(elevated.isEmpty());
    EXPECT_TRUE(no.events.contains(
        "message You can copy the UsbQemu plugin to Pcsx2 folder located in side Program Files. "
        "Note must copy in side plugings folder. The plugin file should be located in My "
        "Documents in side PCSX2 folder."));
    KillRecorded(program);
}

TEST_F(Pcsx2InstallFixture, AQtBuildIsToldWhereTheImageIs) {
    // With this PCSX2.ini and a pcsx2-qt program, the installation only says where the image is.
    // PCSX2.ini stays byte for byte, and no plugin settings file is written.
    const QByteArray pcsx2Ini = "[USB1]\nType = None\n";
    WriteAll(data + "inis/PCSX2.ini", pcsx2Ini);
    FakeEmulator emu(data, "pcsx2-qt");
    Pcsx2InstallMp(ServerSource(), platform, ui);
    ASSERT_EQ(ui.last(), "done pcsx2") << ui.events.join('\n').toStdString();
    EXPECT_TRUE(ui.events.contains(
        "message This PCSX2 has no USB plugin, so TARN did not set one up. The map pack disk "
        "image is " +
        data +
        "usbmaps.ima: attach it as a USB mass storage device in PCSX2's USB "
        "settings if your version offers one."));
    EXPECT_EQ(ReadAll(data + "inis/PCSX2.ini"), pcsx2Ini);
    EXPECT_FALSE(QFileInfo::exists(data + "inis/USBqemu-wheel.ini"));
}

TEST_F(Pcsx2InstallFixture, NoEmulatorRunning) {
    // Without a running emulator, this one message is the only event.
    Pcsx2InstallMp(ServerSource(), platform, ui);
    EXPECT_EQ(ui.events,
              QStringList{"message Is PCSX2 running? If you wish to install the map packs for "
                          "PCSX2 please start PCSX2 and try again. If want you to install the map "
                          "packs for PS2/PS3 uncheck the Using PCSX2 box."});
}

TEST_F(Pcsx2InstallFixture, RenamedEmulatorIsStoppedAndStartedAgainToo) {
    FakeEmulator emu(data, "RERUV Er IV.exe");
    // Started again through Wine, which this machine need not have: only the
    // stop is certain here.
    Pcsx2InstallMp(ServerSource(), platform, ui);
    ASSERT_EQ(ui.last(), "done pcsx2") << ui.events.join('\n').toStdString();
    EXPECT_TRUE(emu.waitForEnd());
}

TEST_F(Pcsx2InstallFixture, FaultsOfTheDownloadAndTheArchive) {
    HttpTestPeer peer;
    ASSERT_TRUE(peer.listen(QHostAddress("127.0.43.3")));
    // A stored archive with a ../ entry between two normal ones. Extraction refuses it, and
    // nothing may appear in the folder above data.
    const QByteArray slip = Bytes(server::StoredZip({{"usbmaps.ima", "image"},
                                                     {"../escaped.txt", "outside"},
                                                     {"USBqemu-wheel-0.8.1.dll", "MZ"}}));
    struct Case {
        const char* what;
        PeerAnswer answer;
        QString md5;
        QString failure; // start of the failure text
    };
    // The first two cases expect digest "00", and the test then requires that no archive is kept.
    // The last case carries the archive's real digest, so the download is kept and extraction is
    // what fails.
    const Case cases[] = {
        {"a 404 page is not an archive",
         {404, "Not Found"},
         "00",
         "The server answered 404 Not Found for " + peer.baseUrl() + "/PCSX2/usbmaps.zip"},
        {"a transfer cut in the middle",
         {200, QByteArray(300000, 'x'), 0, 0, 100000},
         "00",
         "Download of " + peer.baseUrl() + "/PCSX2/usbmaps.zip"},
        {"an entry outside the folder",
         {200, slip},
         QString::fromStdString(server::Md5Hex(slip.toStdString())),
         "The archive " + data +
             "usbmaps.zip holds an entry outside its folder, which is "
             "refused: ../escaped.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.answer("/PCSX2/usbmaps.zip", c.answer);
        FakeEmulator emu(data, "pcsx2-qt");
        RecordingUi faulty;
        Pcsx2InstallMp({peer.baseUrl(), c.md5}, platform, faulty);
        ASSERT_TRUE(faulty.last().startsWith("failed " + c.failure)) << faulty.last().toStdString();
        EXPECT_TRUE(emu.running()); // not stopped for nothing
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/escaped.txt"));
        EXPECT_FALSE(QFileInfo::exists(data + "usbmaps.ima"));
        // Only the digest-checked archive is ever kept.
        EXPECT_EQ(QFileInfo::exists(data + "usbmaps.zip"), QString(c.md5) != "00");
        // Apart from the program, its log and a kept archive, no file, hidden or not, may remain
        // in data.
        for (const QString& f : QDir(data).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(f == "pcsx2-qt" || f == "started.log" || f == "usbmaps.zip")
                << f.toStdString();
        // Removed so the next case starts without a kept archive.
        QFile::remove(data + "usbmaps.zip");
    }
}

// ---- the pieces ----

TEST(MapPackPieces, UsbLineOfThePluginSettings) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("PCSX2_ui.ini");
    struct Case {
        const char* what;
        QByteArray before, after;
    };
    // A CRLF file gets a CRLF line and an LF file an LF line. A missing USB line is added at the
    // end of the Filenames section, before its blank line, and a missing section is added at the
    // end.
    const Case cases[] = {
        {"another plugin is replaced, every other byte kept",
         "; ui\r\n[Filenames]\r\nGS=GSdx.dll\r\nUSB=USBnull.dll\r\nFW=FWnull.dll\r\n",
         "; ui\r\n[Filenames]\r\nGS=GSdx.dll\r\nUSB=USBqemu-wheel-0.8.1.dll\r\nFW=FWnull.dll\r\n"},
        {"an empty value", "[Filenames]\nUSB=\nPAD=LilyPad.dll\n",
         "[Filenames]\nUSB=USBqemu-wheel-0.8.1.dll\nPAD=LilyPad.dll\n"},
        {"no USB line: added beside the plugin lines",
         "[Folders]\r\nPlugins=plugins\r\n[Filenames]\r\nGS=GSdx.dll\r\nPAD=LilyPad.dll\r\n\r\n"
         "[GSWindow]\r\nZoom=100\r\n",
         "[Folders]\r\nPlugins=plugins\r\n[Filenames]\r\nGS=GSdx.dll\r\nPAD=LilyPad.dll\r\n"
         "USB=USBqemu-wheel-0.8.1.dll\r\n\r\n[GSWindow]\r\nZoom=100\r\n"},
        {"no plugin lines at all", "[Folders]\nPlugins=plugins\n",
         "[Folders]\nPlugins=plugins\n[Filenames]\nUSB=USBqemu-wheel-0.8.1.dll\n"},
        {"an empty file", "", "[Filenames]\nUSB=USBqemu-wheel-0.8.1.dll\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(ini, c.before);
        QString error;
        EXPECT_TRUE(SetUsbPluginLine(ini, &error)) << error.toStdString();
        EXPECT_EQ(ReadAll(ini), c.after);
    }
    // A right line is left alone: the file is not written at all.
    WriteAll(ini, "[Filenames]\r\nUSB=USBqemu-wheel-0.8.1.dll\r\n");
    // The same inode and modification time show the file was neither replaced nor written.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(ini).constData(), &before), 0);
    EXPECT_TRUE(SetUsbPluginLine(ini));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(ini).constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    // A missing file stays missing.
    EXPECT_TRUE(SetUsbPluginLine(dir.filePath("missing.ini")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing.ini")));
}

TEST(MapPackPieces, EntryNamesInsideTheFolderOnly) {
    struct Case {
        const char* name;
        bool safe;
    };
    // Any ".." component with either slash, a name starting with either slash, a drive letter and
    // the empty name are refused. ".." inside a word is allowed.
    const Case cases[] = {
        {"usbmaps.ima", true},
        {"sub/dir/file.txt", true},
        {"dir/", true},
        {"a..b", true},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"..\\x", false},
        {"a\\..\\..\\x", false},
        {"/etc/passwd", false},
        {"\\x", false},
        {"C:\\Windows\\x", false},
        {"c:x", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
}

TEST(MapPackPieces, ExtractionWritesWholeFilesOrNothing) {
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    QDir().mkpath(target);
    const QString zip = dir.filePath("a.zip");
    WriteAll(zip,
             Bytes(server::StoredZip(
                 {{"top.txt", "top"}, {"sub/", ""}, {"sub/inner.txt", std::string(200000, 'i')}})));
    QList<int> progress;
    TExtractOptions options;
    options.ItemProgress = [&](int p) { progress << p; };
    TExtractResult r = ExtractZip(zip, target, options);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Files, 2);
    EXPECT_EQ(ReadAll(target + "/top.txt"), "top");
    EXPECT_EQ(ReadAll(target + "/sub/inner.txt"), QByteArray(200000, 'i'));
    // The 200000-byte entry gives several progress steps, the last one at 100.
    EXPECT_GT(progress.size(), 3);
    EXPECT_EQ(progress.last(), 100);

    // A damaged entry (its check sum no longer fits) is reported, and the
    // file it would have replaced stays as it was.
    QByteArray damaged = Bytes(server::StoredZip({{"top.txt", "new content"}}));
    // Both contents have the same length, so only the entry's check sum stops fitting.
    damaged.replace("new content", "bad content");
    WriteAll(zip, damaged);
    r = ExtractZip(zip, target);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_EQ(ReadAll(target + "/top.txt"), "top");

    // Not an archive.
    WriteAll(zip, "<html>Not Found</html>");
    r = ExtractZip(zip, target);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.startsWith("Unable to open " + zip)) << r.Error.toStdString();

    // Stopped between blocks: the file being written is not left behind.
    WriteAll(zip, Bytes(server::StoredZip({{"big.bin", std::string(1 << 20, 'b')}})));
    // Cancels once more than two progress steps have arrived. Clearing progress first makes the
    // count start from this extraction of the 1 MB entry.
    options.Cancelled = [&] { return progress.size() > 2; };
    progress.clear();
    r = ExtractZip(zip, target, options);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_FALSE(QFileInfo::exists(target + "/big.bin"));
    // Only the file from the first extraction remains.
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{"top.txt"});
}

TEST(MapPackPieces, DownloadAcceptanceAndDigest) {
    HttpTestPeer peer;
    ASSERT_TRUE(peer.listen(QHostAddress("127.0.43.4")));
    peer.answer("/f", {200, "hello"});
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    TDownloadOptions refuse;
    // Accept gets the digest before the file is kept. Refusing leaves no file, but the result
    // still carries the digest.
    refuse.Accept = [](const QString& md5) { return md5 == "nope"; };
    TDownloadResult r = DownloadToFile(QUrl(peer.baseUrl() + "/f"), path, refuse);
    EXPECT_TRUE(r.Rejected);
    EXPECT_EQ(r.Md5, "5D41402ABC4B2A76B9719D911017C592");
    EXPECT_FALSE(QFileInfo::exists(path));
    r = DownloadToFile(QUrl(peer.baseUrl() + "/f"), path);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(ReadAll(path), "hello");
    EXPECT_EQ(FileMd5(path), "5D41402ABC4B2A76B9719D911017C592");
    // Nobody listening.
    r = DownloadToFile(QUrl("http://127.0.43.5:1/f"), dir.filePath("g"));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.startsWith("Download of http://127.0.43.5:1/f failed"))
        << r.Error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("g")));
}

} // namespace
