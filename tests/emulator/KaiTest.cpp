// The XLink Kai import at login: the adapter named in Kai's configuration
// becomes the capture adapter; otherwise the chat says how to choose one.
#include "EmulatorTestSupport.h"
#include "emulator/GetKaiAdapterU.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace tarn;
using namespace tarn::test;

namespace {

// The chat lines are compared word for word, so any change in their wording breaks these tests.
const QString kNoAdapter = "You do not have your Network adapter selected. Go to Options then "
                           "Client Settings and select your Ethernet adapter.";
const QString kAdvice =
    "If using PlayStation 2/3 console this should be your Ethernet adapter common names are "
    "realtek, controller, Ethernet and etc. If using PCSX2 you can type \"/setup pcsx2\" this "
    "would fetch the addapter you have set in dev9 configuration.";

class KaiFixture : public ::testing::Test {
protected:
    // HOME points at a temporary folder so the home-folder configuration belongs to the test.
    // XDG_CONFIG_HOME is used as the environment sets it, and its Kai file is removed before and
    // after each test.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        appData = qEnvironmentVariable("XDG_CONFIG_HOME") + "/XLink Kai/kaiUserConfig.txt";
        QFile::remove(appData);
        // optionsList orders adapters differently from devices, so NICIndex differs from the
        // device index: eth0 is device 0 but option 3, and the Windows-style device has no option
        // at all.
        rec.devices = {"eth0", "enp3s0", "\\Device\\NPF_{ABCD}"};
        rec.optionsList = {"lo", "wlan0", "enp3s0", "eth0"};
    }
    void TearDown() override {
        qputenv("HOME", oldHome);
        QFile::remove(appData);
    }
    QString xlink() const { return home.path() + "/.xlink/kaiUserConfig.txt"; }

    // Declared first, so it is taken before any fake engine starts and released after everything
    // else is destroyed.
    FakeEmulatorLock lock; // kaiengine look-ups see fake engines of other tests
    QTemporaryDir home;
    QByteArray oldHome;
    QString appData;
    RecordingHooks rec;
};

// With kaiAdapter=!, no adapter is set: the two advice lines go to the chat with one blank output
// line between them, and nothing is changed or saved.
TEST_F(KaiFixture, AutodetectLeavesTheAdapterUnsetAndAdvises) {
    WriteAll(appData, "# XLink Kai Engine Configuration\r\n[KaiUserConfig]\r\nkaiUsername=rex\r\n"
                      "kaiAdapter=!\r\nkaiPort=0\r\n");
    ImportKaiAdapter(rec.hooks());
    EXPECT_EQ(rec.adapterName, QString());
    EXPECT_EQ(rec.chat, (QStringList{kNoAdapter, kAdvice}));
    EXPECT_EQ(rec.outputLines, QStringList{" "}); // the blank line between them
    EXPECT_TRUE(rec.changedTo.isEmpty());
    EXPECT_EQ(rec.saves, 0);
}

TEST_F(KaiFixture, ConfigurationFilesInTheirOrder) {
    struct Case {
        const char* what;
        QByteArray appData, xlink; // empty: no such file
        QString adapter;
    };
    const Case cases[] = {
        {"application data file",
         "[KaiUserConfig]\r\nkaiAdapter=\\Device\\NPF_{ABCD}\r\n",
         {},
         "\\Device\\NPF_{ABCD}"},
        {"the engine's file in the home folder",
         {},
         "[KaiUserConfig]\nkaiAdapter=enp3s0\n",
         "enp3s0"},
        {"the first file that names a listed adapter", "kaiAdapter=!\n", "kaiAdapter=eth0\n",
         "eth0"},
        {"an adapter the capture library lacks", "kaiAdapter=eth9\n", {}, {}},
        {"no kaiAdapter line", "kaiPort=0\n", {}, {}},
        {"an empty value", "kaiAdapter=\n", {}, {}},
        {"no file", {}, {}, {}},
    };
    // The cases share one fixture, so each starts with both files removed and every recorded field
    // cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(appData);
        QFile::remove(xlink());
        if (!c.appData.isEmpty())
            WriteAll(appData, c.appData);
        if (!c.xlink.isEmpty())
            WriteAll(xlink(), c.xlink);
        rec.chat.clear();
        rec.outputLines.clear();
        rec.changedTo.clear();
        rec.selectedEntries.clear();
        rec.adapterName.clear();
        rec.saves = 0;
        ImportKaiAdapter(rec.hooks());
        EXPECT_EQ(rec.adapterName, c.adapter);
        if (c.adapter.isEmpty()) {
            EXPECT_EQ(rec.chat, (QStringList{kNoAdapter, kAdvice}));
            EXPECT_EQ(rec.saves, 0);
        } else {
            EXPECT_TRUE(rec.chat.isEmpty());
            EXPECT_EQ(rec.changedTo, QStringList{c.adapter});
            EXPECT_EQ(rec.saves, 1);
            // An entry is only expected to be selected when the adapter is in optionsList. enp3s0
            // gives index 2 and eth0 index 3, while the Windows-style device selects nothing.
            const int index = int(rec.optionsList.indexOf(c.adapter));
            EXPECT_EQ(rec.selectedEntries, index >= 0 ? QList<int>{index} : QList<int>{});
        }
    }
}

TEST_F(KaiFixture, TheRunningEnginesWorkingFolder) {
    QTemporaryDir engineDir;
    WriteAll(engineDir.path() + "/work/kaiengine.conf", "[KaiUserConfig]\nkaiAdapter=eth0\n");
    {
        // A fake program named kaiengine with its own working folder. The inner scope ends this
        // engine before the second one starts.
        FakeEmulator engine(engineDir.path() + "/bin", "kaiengine", {}, engineDir.path() + "/work");
        ASSERT_TRUE(engine.started());
        EXPECT_EQ(KaiConfigFiles(), QStringList{engineDir.path() + "/work/kaiengine.conf"});
        ImportKaiAdapter(rec.hooks());
        EXPECT_EQ(rec.adapterName, "eth0");
    }
    // --configfile, relative to the working folder.
    WriteAll(engineDir.path() + "/work/conf/kai.conf", "[KaiUserConfig]\nkaiAdapter=enp3s0\n");
    FakeEmulator engine(engineDir.path() + "/bin", "kaiengine", {}, engineDir.path() + "/work",
                        {"--configfile", "conf/kai.conf"});
    ASSERT_TRUE(engine.started());
    // With --configfile, the named file, resolved against the working folder, comes before
    // kaiengine.conf, so the import takes enp3s0 from it.
    EXPECT_EQ(KaiConfigFiles(), (QStringList{engineDir.path() + "/work/conf/kai.conf",
                                             engineDir.path() + "/work/kaiengine.conf"}));
    rec.adapterName.clear();
    ImportKaiAdapter(rec.hooks());
    EXPECT_EQ(rec.adapterName, "enp3s0");
}

TEST_F(KaiFixture, AdapterNameIsCutToItsFieldLength) {
    // The name is longer than 50 characters. Because the hook records ChangeAdapter's argument
    // uncut, the import itself must pass on only the first 50.
    const QString longName = "\\Device\\NPF_{0123456789ABCDEF0123456789ABCDEF0123}";
    rec.devices << longName;
    WriteAll(appData, "kaiAdapter=" + longName.toLatin1() + "\r\n");
    ImportKaiAdapter(rec.hooks());
    EXPECT_EQ(rec.adapterName, longName.left(50));
    EXPECT_EQ(rec.changedTo, QStringList{longName.left(50)});
}

} // namespace
