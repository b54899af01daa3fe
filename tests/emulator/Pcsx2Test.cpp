// "/setup pcsx2" and "/pcsx2 ca" against a fake emulator: a process started
// under the emulator's program name from a temporary folder, with fixture
// settings files of the plugin-era builds (beside the program) and of the Qt
// builds (PCSX2.ini in the user data root, $XDG_CONFIG_HOME/PCSX2).
#include "emulator/Pcsx2.h"
#include "EmulatorTestSupport.h"
#include "emulator/Pcsx2Locator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace tarn;
using namespace tarn::test;

namespace {

// The chat line every entry point gives when no emulator process is found; NoEmulatorRunning
// expects it once for each of its three calls.
const QString kNotRunning = "Is PCSX2 running? We would not able to detect it.";
// Given when the settings name CLR_DEV9 as the DEV9 plugin but its own settings file is missing.
const QString kNoClr = "Unable to fetch CLR DEV9 configurate you would need to manually "
                       "configurate PCSX2 and TARN to be set on the same adapter.";
// Given when a plugin settings file exists but yields no adapter line, e.g. a CLR_DEV9.ini without
// an Eth element or a dev9ghz.ini holding only its section header.
const QString kNoEth =
    "Fail to fetch PCSX2 configuration file. You would need to configure PCSX2 and TARN manually.";
// Given when the DEV9 plugin is dev9ghz but dev9ghz.ini is missing.
const QString kNoGhz = "Unable to fetch Dev9ghz configurate you would need to manually "
                       "configurate PCSX2 and TARN to be set on the same adapter.";
// Success on the CLR_DEV9 path, and also for the PCSX2.ini of a Qt build.
const QString kDev9Ok =
    "Successfully set TARN to use the network adapter selected in your PCSX2 dev9 plugin.";
// Success when the adapter came from dev9ghz.ini, which the cases show is read for any DEV9 plugin
// other than CLR_DEV9.
const QString kGhzOk =
    "Successfully set TARN to use the network adapter selected in your PCSX2 dev9Ghz plugin.";
// Given when an adapter was read but none of rec.devices matches it, as with {9999}, NPF_{0000} or
// "EthDevice = Auto", or when PCSX2.ini has an empty network section.
const QString kFailed = "Failed to set your network adapter set in your PCSX2 configuration. You "
                        "would need to do this manually";

// The user data root of the Qt builds, as the fake emulator inherits it.
QString userRoot() {
    // The fake emulator inherits this environment, so the code under test looks here for the Qt
    // builds' settings; the fixture wipes this folder before and after each test so that no
    // settings carry over.
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/PCSX2/";
}

// Each test gets a temporary directory, a program folder "emu/" inside it where fake emulators are
// started, and recording hooks that capture chat lines, adapter changes and saves.
class Pcsx2Fixture : public ::testing::Test {
protected:
    // Wiping the user root here matters because it lies outside the temporary directory and would
    // otherwise keep the previous test's PCSX2.ini.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/emu/";
        QDir(userRoot()).removeRecursively();
        // The adapters the hooks report as present; an adapter read from the settings is applied
        // only if it matches one of these, and a bare GUID such as {1234} is matched to
        // "\Device\NPF_{1234}".
        rec.devices = {"eth0", "\\Device\\NPF_{1234}", "tap0", "wlan0"};
    }
    // Restarts by /pcsx2 ca are recorded per program folder (see WaitForStarts and
    // RecordedStarts), and that same folder is what KillRecorded is given here.
    void TearDown() override {
        KillRecorded(folder);
        QDir(userRoot()).removeRecursively();
    }
    // Paths are absolute, built from folder or userRoot(), and may include subfolders such as
    // "inis/".
    void file(const QString& path, const QByteArray& bytes) { WriteAll(path, bytes); }

    FakeEmulatorLock lock;
    QTemporaryDir dir;
    QString folder;
    RecordingHooks rec;
};

// With no emulator found, FindPcsx2Folder returns an empty string and both commands stop after the
// same chat line.
TEST_F(Pcsx2Fixture, NoEmulatorRunning) {
    const TEmulatorHooks hooks = rec.hooks();
    EXPECT_EQ(FindPcsx2Folder(hooks), QString());
    Pcsx2SetupAdapter(hooks);
    Pcsx2ConfigureCa(hooks);
    EXPECT_EQ(rec.chat, (QStringList{kNotRunning, kNotRunning, kNotRunning}));
}

// Two emulators run under the same name from different folders; the expected folder belongs to the
// one with the larger pid, and it always ends in "/".
TEST_F(Pcsx2Fixture, FolderOfTheLastOfTwoProcesses) {
    FakeEmulator first(dir.path() + "/one", "pcsx2-qt");
    FakeEmulator second(dir.path() + "/two", "pcsx2-qt");
    ASSERT_TRUE(first.started() && second.started());
    // The expected process is chosen by pid, not by the order of starting.
    const FakeEmulator& last = second.pid() > first.pid() ? second : first;
    EXPECT_EQ(FindPcsx2Folder(rec.hooks()), QFileInfo(last.program()).absolutePath() + "/");
    // Locating the folder adds no chat line on success.
    EXPECT_TRUE(rec.chat.isEmpty());
}

TEST_F(Pcsx2Fixture, EveryProgramNameIsFound) {
    struct Case {
        const char* name;
        const char* foundAs;
        bool restartable;
        TPcsx2Kind kind;
    };
    // Names without ".exe" are native processes and names with it run under Wine; every spelling
    // of the main name, in any case, is reported under kPcsx2ExeName and can be restarted, while
    // the other name cannot.
    const Case cases[] = {
        {"pcsx2-qt", kPcsx2ExeName, true, TPcsx2Kind::Native},
        {"pcsx2", kPcsx2ExeName, true, TPcsx2Kind::Native},
        {"PCSX2", kPcsx2ExeName, true, TPcsx2Kind::Native},
        {"pcsx2.exe", kPcsx2ExeName, true, TPcsx2Kind::Wine},
        {"RERUV Er IV.exe", kPcsx2AltExeName, false, TPcsx2Kind::Wine},
    };
    for (const Case& c : cases) {
        // The emulator is scoped to one iteration, so LocatePcsx2 sees only this case's process.
        FakeEmulator emu(folder, c.name);
        ASSERT_TRUE(emu.started()) << c.name;
        const auto p = LocatePcsx2();
        ASSERT_TRUE(p.has_value()) << c.name;
        EXPECT_EQ(p->Pid, emu.pid()) << c.name;
        EXPECT_EQ(p->FoundAs, QString(c.foundAs)) << c.name;
        EXPECT_EQ(p->restartable(), c.restartable) << c.name;
        EXPECT_EQ(p->Kind, c.kind) << c.name;
        EXPECT_EQ(p->Folder, QFileInfo(emu.program()).absolutePath() + "/") << c.name;
        // The program folder is the first settings root, which is why files beside the program win
        // over the user data root in the set-up cases.
        EXPECT_EQ(p->SettingsRoots.value(0), p->Folder) << c.name;
    }
}

// An AppImage runs from a temporary mount, so the program path, folder and restart command come
// from the APPIMAGE variable and not from the running file; its settings roots are the image's
// folder, a PCSX2 subfolder of it, then the user root.
TEST_F(Pcsx2Fixture, AppImageAndFlatpakAreStartedAgainAsTheUserStartedThem) {
    {
        const QString image = dir.path() + "/apps/pcsx2-v2.0.2-linux-appimage-x64-Qt.AppImage";
        FakeEmulator emu(dir.path() + "/.mount_pcsx2X/usr/bin", "pcsx2-qt",
                         {"APPIMAGE=" + image, "APPDIR=" + dir.path() + "/.mount_pcsx2X"});
        const auto p = LocatePcsx2();
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->Kind, TPcsx2Kind::AppImage);
        EXPECT_TRUE(p->QtBuild);
        EXPECT_EQ(p->ProgramPath, image);
        EXPECT_EQ(p->Folder, dir.path() + "/apps/");
        EXPECT_EQ(p->RestartCommand, "\"" + image + "\"");
        EXPECT_EQ(p->SettingsRoots,
                  (QStringList{dir.path() + "/apps/", dir.path() + "/apps/PCSX2/", userRoot()}));
    }
    {
        // For a Flatpak the only settings root is under HOME/.var/app/<FLATPAK_ID>/config/PCSX2/,
        // and the restart goes through "flatpak run" with the id quoted.
        FakeEmulator emu(folder, "pcsx2-qt",
                         {"FLATPAK_ID=net.pcsx2.PCSX2", "HOME=" + dir.path() + "/home"});
        const auto p = LocatePcsx2();
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->Kind, TPcsx2Kind::Flatpak);
        EXPECT_EQ(p->RestartCommand, "flatpak run \"net.pcsx2.PCSX2\"");
        const QString root = dir.path() + "/home/.var/app/net.pcsx2.PCSX2/config/PCSX2/";
        EXPECT_EQ(p->SettingsRoots, QStringList{root});
    }
}

// ---- "/setup pcsx2" ----

struct SetupCase {
    // Shown by SCOPED_TRACE so a failing case can be told apart.
    const char* what;
    const char* program;                                       // the fake emulator's name
    std::vector<std::pair<const char*, QByteArray>> files;     // relative to the program folder
    std::vector<std::pair<const char*, QByteArray>> userFiles; // relative to the user root
    // The exact chat lines expected, in order; an empty list means the command stays silent.
    QStringList chat;
    QString adapter; // applied adapter, empty when none
};

// Covers each branch: which files are read for each program name, which message follows, and
// whether an adapter is applied and saved.
TEST_F(Pcsx2Fixture, SetupPcsx2EveryBranchAndMessage) {
    // PCSX2_ui.ini text ending at "DEV9=", so each case appends the plugin file name and its own
    // line ending; both CR LF and LF are read.
    const QByteArray ui = "[Filenames]\r\nGS=GSdx32-SSE2.dll\r\nDEV9=";
    // Missing settings or a missing DEV9 line stay silent; a "pcsx2-qt" program reads only
    // PCSX2.ini, while "PCSX2" reads the plugin-era files even when a PCSX2.ini is beside them.
    const SetupCase cases[] = {
        {"no settings file anywhere: silent", "PCSX2", {{"inis/other.ini", "x"}}, {}, {}, {}},
        {"no DEV9 line: silent",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", "[Filenames]\r\nGS=a.dll\r\n"}},
         {},
         {},
         {}},
        {"CLR_DEV9 without its file",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", ui + "CLR_DEV9.dll\r\n"}},
         {},
         {kNoClr},
         {}},
        {"CLR_DEV9 without an Eth line",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", ui + "CLR_DEV9.dll\r\n"},
          {"inis/CLR_DEV9.ini", "<Config>\r\n\t<EthEnable>true</EthEnable>\r\n</Config>\r\n"}},
         {},
         {kNoEth},
         {}},
        {"CLR_DEV9 with a listed adapter",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", ui + "CLR_DEV9.dll\r\n"},
          {"inis/CLR_DEV9.ini", "<Config>\r\n\t<Eth>{1234}</Eth>\r\n</Config>\r\n"}},
         {},
         {kDev9Ok},
         "\\Device\\NPF_{1234}"},
        {"CLR_DEV9 with an adapter the capture library lacks",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", ui + "CLR_DEV9.dll\r\n"},
          {"inis/CLR_DEV9.ini", "\t<Eth>{9999}</Eth>\r\n"}},
         {},
         {kFailed},
         {}},
        {"dev9ghz without its file",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", ui + "dev9ghz.dll\r\n"}},
         {},
         {kNoGhz},
         {}},
        {"dev9ghz with a Windows device",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", ui + "dev9ghz.dll\r\n"},
          {"inis/dev9ghz.ini", "[DEV9]\r\nEth=\\Device\\NPF_{1234}\r\nHdd=DEV9hdd.raw\r\n"}},
         {},
         {kGhzOk},
         "\\Device\\NPF_{1234}"},
        {"any other plugin reads dev9ghz.ini; a Linux interface",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", ui + "libdev9pcap.so\n"},
          {"inis/dev9ghz.ini", "[DEV9]\nEth=eth0\n"}},
         {},
         {kGhzOk},
         "eth0"},
        {"dev9ghz with an unknown device",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", ui + "dev9ghz.dll\r\n"},
          {"inis/dev9ghz.ini", "[DEV9]\r\nEth=\\Device\\NPF_{0000}\r\n"}},
         {},
         {kFailed},
         {}},
        {"dev9ghz with one line only",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", ui + "dev9ghz.dll\r\n"}, {"inis/dev9ghz.ini", "[DEV9]\r\n"}},
         {},
         {kNoEth},
         {}},
        {"plugin-era files in the user data root",
         "PCSX2",
         {},
         {{"inis/PCSX2_ui.ini", ui + "dev9ghz.dll\r\n"},
          {"inis/dev9ghz.ini", "[DEV9]\nEth=tap0\n"}},
         {kGhzOk},
         "tap0"},
        {"PCSX2.ini of a Qt build",
         "pcsx2-qt",
         {},
         {{"inis/PCSX2.ini", "[DEV9/Eth]\nEthEnable = true\nEthApi = PCAP Switched\n"
                             "EthDevice = wlan0\nInterceptDHCP = false\n"}},
         {kDev9Ok},
         "wlan0"},
        {"PCSX2.ini with a Windows GUID",
         "pcsx2-qt",
         {},
         {{"inis/PCSX2.ini", "[DEV9/Eth]\r\nEthEnable = true\r\nEthDevice = {1234}\r\n"}},
         {kDev9Ok},
         "\\Device\\NPF_{1234}"},
        {"a Qt build ignores left-over plugin-era files",
         "pcsx2-qt",
         {},
         {{"inis/PCSX2_ui.ini", ui + "dev9ghz.dll\r\n"},
          {"inis/dev9ghz.ini", "[DEV9]\nEth=tap0\n"},
          {"inis/PCSX2.ini", "[DEV9/Eth]\nEthDevice = eth0\n"}},
         {kDev9Ok},
         "eth0"},
        {"an older build reads its plugin-era files beside a PCSX2.ini",
         "PCSX2",
         {},
         {{"inis/PCSX2_ui.ini", ui + "dev9ghz.dll\r\n"},
          {"inis/dev9ghz.ini", "[DEV9]\nEth=tap0\n"},
          {"inis/PCSX2.ini", "[DEV9/Eth]\nEthDevice = eth0\n"}},
         {kGhzOk},
         "tap0"},
        {"the program folder comes before the user data root",
         "PCSX2",
         {{"inis/PCSX2_ui.ini", ui + "dev9ghz.dll\r\n"},
          {"inis/dev9ghz.ini", "[DEV9]\nEth=tap0\n"}},
         {{"inis/PCSX2.ini", "[DEV9/Eth]\nEthDevice = eth0\n"}},
         {kGhzOk},
         "tap0"},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both roots are wiped so that each case sees only its own files.
        QDir(folder).removeRecursively();
        QDir(userRoot()).removeRecursively();
        for (const auto& [path, bytes] : c.files)
            file(folder + path, bytes);
        for (const auto& [path, bytes] : c.userFiles)
            file(userRoot() + path, bytes);
        FakeEmulator emu(folder, c.program);
        ASSERT_TRUE(emu.started());
        // Reassigning rec drops the previous case's chat, changes and save count, so the device
        // list has to be given again after it.
        rec = RecordingHooks{};
        rec.devices = {"eth0", "\\Device\\NPF_{1234}", "tap0", "wlan0"};
        Pcsx2SetupAdapter(rec.hooks());
        EXPECT_EQ(rec.chat, c.chat);
        EXPECT_EQ(rec.adapterName, c.adapter);
        // With no adapter applied there must be neither a change nor a save; otherwise exactly one
        // change to that adapter and exactly one save.
        if (c.adapter.isEmpty()) {
            EXPECT_TRUE(rec.changedTo.isEmpty());
            EXPECT_EQ(rec.saves, 0);
        } else {
            EXPECT_EQ(rec.changedTo, QStringList{c.adapter});
            EXPECT_EQ(rec.saves, 1);
        }
        EXPECT_TRUE(emu.running()); // the set-up never stops the emulator
    }
}

// After the result line each problem in the [DEV9/Eth] section adds its own explanation once, in
// the order disabled, Sockets, TAP, DHCP.
TEST_F(Pcsx2Fixture, NetworkSettingsOfAQtBuildAreExplainedOnceEach) {
    const QString disabled = "PCSX2's network adapter is switched off (Ethernet is not enabled in "
                             "PCSX2's network settings). Enable it, or the game will not reach "
                             "the LAN.";
    const QString sockets = "PCSX2 uses the Sockets network mode: games cannot be hosted that way. "
                            "Choose PCAP Switched in PCSX2's network settings to host and join "
                            "games through TARN.";
    const QString tap = "PCSX2 uses a TAP device: TARN captures on that device, so it must exist "
                        "and be up while you play.";
    const QString dhcp = "PCSX2 answers the console's DHCP itself (Intercept DHCP is on), so the "
                         "console never asks TARN for its address. Switch Intercept DHCP off in "
                         "PCSX2's network settings.";
    struct Case {
        QByteArray eth;
        QStringList chat;
    };
    // "EthDevice = Auto" matches no device and gives kFailed; a missing EthEnable line does not
    // count as disabled (fourth case); PCAP Bridged adds no line; an empty section gives kFailed
    // alone.
    const Case cases[] = {
        {"EthEnable = false\nEthApi = Sockets\nEthDevice = Auto\nInterceptDHCP = true\n",
         {kFailed, disabled, sockets, dhcp}},
        {"EthEnable = true\nEthApi = TAP\nEthDevice = tap0\nInterceptDHCP = false\n",
         {kDev9Ok, tap}},
        {"EthEnable = false\nEthApi = PCAP Bridged\nEthDevice = eth0\n", {kDev9Ok, disabled}},
        {"EthApi = PCAP Switched\nEthDevice = eth0\nInterceptDHCP = true\n", {kDev9Ok, dhcp}},
        {"", {kFailed}},
    };
    // One emulator serves all cases; only the settings file is rewritten, with other sections
    // around [DEV9/Eth] so that only that section is read.
    FakeEmulator emu(folder, "pcsx2-qt");
    ASSERT_TRUE(emu.started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eth.toStdString());
        file(userRoot() + "inis/PCSX2.ini", "[UI]\nSettingsVersion = 1\n\n[DEV9/Eth]\n" + c.eth +
                                                "\n[DEV9/Hdd]\nHddEnable = false\n");
        // Only the chat is cleared, so adapter changes pile up across cases and are not checked
        // here.
        rec.chat.clear();
        Pcsx2SetupAdapter(rec.hooks());
        EXPECT_EQ(rec.chat, c.chat);
    }
}

// ---- "/pcsx2 ca" ----

const QByteArray kCheat = "gametitle=Socom - U.S. Navy SEALs - Combined Assault [SCUS 97545] "
                          "(U)\r\n  //Fix by the SOCOM community, shared with TARN\r\n// Fix slow "
                          "gameplay when looking at sun  \r\npatch=1,EE,0019f480,word,00000000\r\n";

// The patch file is compared byte for byte, including its CR LF endings and trailing spaces.
TEST_F(Pcsx2Fixture, CheatPatchBytes) {
    EXPECT_EQ(CheatPatchBytes(), kCheat);
}

// In place, existing keys get new values, missing keys are appended at the end of their section,
// and comments, other lines and CR LF endings stay; both patch files get the same bytes, replacing
// any old content.
TEST_F(Pcsx2Fixture, ConfigureCaOnAPluginEraInstall) {
    file(folder + "inis/PCSX2_vm.ini",
         "; written by PCSX2\r\n[EmuCore/Speedhacks]\r\nEECycleRate=0\r\nfastCDVD=disabled\r\n"
         "\r\n[EmuCore/CPU/Recompiler]\r\nEnableEE=enabled\r\nvuOverflow=disabled\r\n");
    file(folder + "inis/PCSX2_ui.ini",
         "MainGuiPosition=0,0\r\nEnableSpeedHacks=disabled\r\n[Filenames]\r\nDEV9=dev9ghz.dll\r\n");
    file(folder + "cheats/64042DCB.pnach", "old content that is replaced\r\n");
    FakeEmulator emu(folder, "PCSX2");
    ASSERT_TRUE(emu.started());

    Pcsx2ConfigureCa(rec.hooks());

    EXPECT_TRUE(rec.chat.isEmpty()) << rec.chat.join('\n').toStdString();
    // The emulator is stopped before its files are rewritten.
    EXPECT_TRUE(emu.waitForEnd()); // stopped abruptly
    EXPECT_EQ(ReadAll(folder + "cheats/64042DCB.pnach"), kCheat);
    EXPECT_EQ(ReadAll(folder + "cheats/D7CFDCCF.pnach"), kCheat);
    EXPECT_EQ(ReadAll(folder + "inis/PCSX2_vm.ini"),
              QByteArray("; written by PCSX2\r\n[EmuCore/Speedhacks]\r\nEECycleRate=3\r\n"
                         "fastCDVD=disabled\r\nEECycleSkip=3\r\nEnableCheats=1\r\n"
                         "VU.RoundMode=3\r\n\r\n[EmuCore/CPU/Recompiler]\r\nEnableEE=enabled\r\n"
                         "vuOverflow=1\r\nvuExtraOverflow=1\r\nvuSignOverflow=1\r\n"));
    EXPECT_EQ(ReadAll(folder + "inis/PCSX2_ui.ini"),
              QByteArray("MainGuiPosition=0,0\r\nEnableSpeedHacks=1\r\n[Filenames]\r\n"
                         "DEV9=dev9ghz.dll\r\n"));
    // Started again, by the same program file.
    ASSERT_TRUE(WaitForStarts(folder, 2));
    // The second recorded start is a new process, not the one that was stopped.
    EXPECT_NE(RecordedStarts(folder).at(1), emu.pid());
}

// A Qt build keeps its settings in the user root: values are written as "true"/"false", the
// missing recompiler section is appended at the end, and the cheats go to the [Folders] Cheats
// folder relative to that root.
TEST_F(Pcsx2Fixture, ConfigureCaOnAQtBuild) {
    const QByteArray before = "[UI]\nSettingsVersion = 1\n\n[EmuCore]\nEnableCheats = false\n"
                              "EnablePatches = true\n\n[EmuCore/Speedhacks]\nEECycleRate = 0\n"
                              "\n[Folders]\nCheats = my cheats\n";
    file(userRoot() + "inis/PCSX2.ini", before);
    FakeEmulator emu(folder, "pcsx2-qt");
    ASSERT_TRUE(emu.started());

    Pcsx2ConfigureCa(rec.hooks());

    EXPECT_TRUE(rec.chat.isEmpty()) << rec.chat.join('\n').toStdString();
    EXPECT_TRUE(emu.waitForEnd());
    EXPECT_EQ(ReadAll(userRoot() + "inis/PCSX2.ini"),
              QByteArray("[UI]\nSettingsVersion = 1\n\n[EmuCore]\nEnableCheats = true\n"
                         "EnablePatches = true\n\n[EmuCore/Speedhacks]\nEECycleRate = 3\n"
                         "EECycleSkip = 3\n\n[Folders]\nCheats = my cheats\n"
                         "[EmuCore/CPU/Recompiler]\nvuOverflow=true\nvuExtraOverflow=true\n"
                         "vuSignOverflow=true\n"));
    EXPECT_EQ(ReadAll(userRoot() + "my cheats/64042DCB.pnach"), kCheat);
    EXPECT_EQ(ReadAll(userRoot() + "my cheats/D7CFDCCF.pnach"), kCheat);
    // With a Cheats entry present, the default "cheats" folder is not created.
    EXPECT_FALSE(QFileInfo::exists(userRoot() + "cheats"));
    // Nothing beside the program: it keeps no settings there.
    EXPECT_FALSE(QFileInfo::exists(folder + "cheats"));
    // Two starts recorded under the program folder: the fake emulator and the restart.
    ASSERT_TRUE(WaitForStarts(folder, 2));
}

// That name cannot be restarted, so the files are still written but the process is neither stopped
// nor started again; EnableSpeedHacks, absent, is inserted before the first section.
TEST_F(Pcsx2Fixture, ConfigureCaUnderTheOtherNameIsNeitherStoppedNorStarted) {
    file(folder + "inis/PCSX2_ui.ini", "[Filenames]\r\n");
    FakeEmulator emu(folder, "RERUV Er IV.exe");
    ASSERT_TRUE(emu.started());
    Pcsx2ConfigureCa(rec.hooks());
    EXPECT_TRUE(rec.chat.isEmpty());
    EXPECT_EQ(ReadAll(folder + "cheats/D7CFDCCF.pnach"), kCheat);
    EXPECT_EQ(ReadAll(folder + "inis/PCSX2_ui.ini"), "EnableSpeedHacks=1\r\n[Filenames]\r\n");
    EXPECT_TRUE(emu.running());
    EXPECT_EQ(RecordedStarts(folder).size(), 1);
}

// With no "inis" folder in any settings root nothing is written, only this one chat line is given,
// and the emulator is not stopped.
TEST_F(Pcsx2Fixture, ConfigureCaWithoutASettingsFolderLeavesTheEmulatorRunning) {
    FakeEmulator emu(folder, "pcsx2-qt");
    ASSERT_TRUE(emu.started());
    Pcsx2ConfigureCa(rec.hooks());
    EXPECT_EQ(rec.chat, QStringList{"Unable to find PCSX2's settings (an \"inis\" folder beside "
                                    "PCSX2 or in its data folder). Start PCSX2 once so that it "
                                    "writes them, then try again."});
    EXPECT_TRUE(emu.running());
    EXPECT_FALSE(QFileInfo::exists(folder + "cheats"));
}

// The "inis" folder beside the program makes it the settings root, and a plain file named "cheats"
// there blocks creating the cheats folder; the error is reported, yet the stopped emulator is
// started again.
TEST_F(Pcsx2Fixture, ConfigureCaReportsAFailedWriteAndStartsTheEmulatorAgain) {
    QDir().mkpath(folder + "inis");
    file(folder + "cheats", "a file where the cheats folder should be");
    FakeEmulator emu(folder, "pcsx2-qt");
    ASSERT_TRUE(emu.started());
    Pcsx2ConfigureCa(rec.hooks());
    ASSERT_EQ(rec.chat.size(), 1);
    EXPECT_TRUE(rec.chat.at(0).startsWith("Unable to create the folder " + folder + "cheats/"))
        << rec.chat.at(0).toStdString();
    EXPECT_TRUE(emu.waitForEnd());
    EXPECT_TRUE(WaitForStarts(folder, 2)); // not left stopped
}

} // namespace
