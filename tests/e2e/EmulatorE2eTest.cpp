// The emulator integration through the shipped programs: the XLink Kai
// import at login, "/setup pcsx2" and "/pcsx2 ca" against a fake emulator
// (reached through the test probe until the chat commands exist), and the
// map pack installer opened as its menu command opens it, installing onto a
// folder that counts as a removable drive.
#include "E2eFixture.h"
#include "EmulatorTestSupport.h"
#include "Files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarn::e2e;
namespace test = tarn::test;

namespace {

// The client's warning when no adapter is chosen. The tests match it with contains, so it must
// equal the client's text character for character. The first test expects it followed by a blank
// line and kAdvice; the second expects it absent.
const QString kNoAdapter = "You do not have your Network adapter selected. Go to Options then "
                           "Client Settings and select your Ethernet adapter.";
const QString kAdvice =
    "If using PlayStation 2/3 console this should be your Ethernet adapter common names are "
    "realtek, controller, Ethernet and etc. If using PCSX2 you can type \"/setup pcsx2\" this "
    "would fetch the addapter you have set in dev9 configuration.";

// Builds a probe request with each part as one string element, in order: Req({"click", "Button3"})
// gives ["click","Button3"].
QJsonArray Req(std::initializer_list<QString> parts) {
    QJsonArray a;
    for (const QString& p : parts)
        a.append(p);
    return a;
}

// A setup whose saved username and password hash make the client log in to this server at start.
// The hash is test::Sha of the plain password, the same password the account was registered with.
ClientSetup SavedLogin(Server& server, const QString& user, const std::string& password) {
    ClientSetup s;
    s.EndpointsText = server.EndpointsText();
    s.SavedUsername = user;
    s.PasswordHash = QString::fromStdString(test::Sha(password));
    return s;
}

// Reads adapterName from the probe's "emulator" reply. A failed request, a non-object reply or a
// missing key each give an empty string, so an empty result also covers a probe that did not
// answer.
QString AdapterName(Client& client) {
    return client.Ask(Req({"emulator"}))
        .value_or(QJsonValue())
        .toObject()
        .value("adapterName")
        .toString();
}

TEST(EmulatorE2e, KaiImportAtLogin) {
    // Held for the whole test, across both clients.
    test::FakeEmulatorLock lock; // no fake kaiengine of another test may be running
    Server server("127.0.44.1");
    ASSERT_TRUE(server.Start()) << server.process().Output();
    // Two accounts are registered because two clients log in one after the other with different
    // saved logins. "RC:SUSS" is the reply the test requires for success.
    ASSERT_EQ(test::Register(server.process(), "rex", "secret").fields.at(0), "RC:SUSS");
    ASSERT_EQ(test::Register(server.process(), "kai", "secret").fields.at(0), "RC:SUSS");

    // Kai leaves the choice to itself: the two advice lines with a blank one
    // between them.
    {
        // This client lives only inside the block, so it is gone before the "kai" client starts.
        Client client("rex");
        // A Kai config under the config folder with CRLF line ends; kaiAdapter=! makes the client
        // print the advice and leave the adapter empty.
        test::WriteAll(client.Root() + "/config/XLink Kai/kaiUserConfig.txt",
                       "# XLink Kai Engine Configuration\r\n[KaiUserConfig]\r\nkaiAdapter=!\r\n");
        ASSERT_TRUE(client.Start(SavedLogin(server, "rex", "secret")));
        // 15 seconds, since the advice appears only after start-up and login.
        ASSERT_TRUE(client.WaitText("MemoChatOutput", kAdvice, 15000))
            << client.Text("MemoChatOutput").toStdString();
        // The blank line goes after the area's closing empty line.
        EXPECT_TRUE(client.Text("MemoChatOutput").contains(kNoAdapter + "\n\n \n" + kAdvice))
            << client.Text("MemoChatOutput").toStdString();
        EXPECT_EQ(AdapterName(client), QString());
    }
    // Kai names the loopback interface, which the capture library lists.
    Client client("kai");
    // The second client's Kai config lies in the home folder's .xlink folder instead, with LF line
    // ends, and names lo.
    test::WriteAll(client.Root() + "/home/.xlink/kaiUserConfig.txt",
                   "[KaiUserConfig]\nkaiAdapter=lo\n");
    ASSERT_TRUE(client.Start(SavedLogin(server, "kai", "secret")));
    // The import runs at login, so login is awaited first and the adapter only then, with a
    // shorter deadline.
    ASSERT_TRUE(WaitFor([&] { return client.Session().value("loggedIn").toBool(); }, 15000));
    ASSERT_TRUE(WaitFor([&] { return AdapterName(client) == "lo"; }, 5000));
    EXPECT_FALSE(client.Text("MemoChatOutput").contains(kNoAdapter));
}

TEST(EmulatorE2e, SetupPcsx2AndConfigureCaAgainstAFakeEmulator) {
    test::FakeEmulatorLock lock;
    // Holds the fake emulator's folder; it is removed when the test ends.
    QTemporaryDir dir;
    Client client("emu");
    ClientSetup setup;
    // Started with an empty setup: no server, no saved login, no adapter.
    ASSERT_TRUE(client.Start(setup));
    // The emulator keeps its settings where its own environment says.
    const QString root = client.Root() + "/config/PCSX2/";
    test::WriteAll(root + "inis/PCSX2.ini",
                   "[EmuCore]\nEnableCheats = false\n\n[DEV9/Eth]\nEthEnable = true\n"
                   "EthApi = Sockets\nEthDevice = lo\nInterceptDHCP = false\n");
    const QString folder = dir.path() + "/pcsx2/";
    // The fake emulator gets the client's XDG_CONFIG_HOME, so both use the PCSX2.ini written
    // above.
    test::FakeEmulator emu(folder, "pcsx2-qt", {"XDG_CONFIG_HOME=" + client.Root() + "/config"});
    ASSERT_TRUE(emu.started());

    // The reply is not checked; the effect is read back through AdapterName, which should take
    // EthDevice from the ini.
    client.Ask(Req({"emulator", "setup"}));
    EXPECT_EQ(AdapterName(client), "lo");
    // The chat area draws its new lines together a moment later.
    EXPECT_TRUE(client.WaitText("MemoChatOutput",
                                "Successfully set TARN to use the network adapter selected in your "
                                "PCSX2 dev9 plugin.\nPCSX2 uses the Sockets network mode: games "
                                "cannot be hosted that way."))
        << client.Text("MemoChatOutput").toStdString();

    // "ca" must end the running emulator (waitForEnd) and start it again. WaitForStarts counts two
    // starts in the folder, after the client has enabled cheats and written the pnach file.
    // KillRecorded ends whatever the fake left running.
    client.Ask(Req({"emulator", "ca"}));
    EXPECT_TRUE(emu.waitForEnd());
    EXPECT_TRUE(test::WaitForStarts(folder, 2));
    EXPECT_TRUE(test::ReadAll(root + "inis/PCSX2.ini").contains("EnableCheats = true"));
    EXPECT_TRUE(test::ReadAll(root + "cheats/64042DCB.pnach").startsWith("gametitle=Socom"));
    test::KillRecorded(folder);
}

TEST(EmulatorE2e, MapPackInstallerOntoARemovableDrive) {
    // No FakeEmulatorLock here: this test starts no fake emulator.
    Server server("127.0.44.3");
    ASSERT_TRUE(server.Start()) << server.process().Output();
    QTemporaryDir dir;
    const QString drive = dir.path() + "/stick";
    QDir().mkpath(drive);
    Client client("maps");
    ClientSetup setup;
    setup.EndpointsText = server.EndpointsText();
    ASSERT_TRUE(client.Start(setup));

    // Tells the probe that the folder counts as a removable drive; only a reply is required.
    ASSERT_TRUE(client.Ask(Req({"removableDrives", drive})).has_value());
    ASSERT_EQ(client.Ask(Req({"mapPackInstaller"})).value_or(QJsonValue()).toString(),
              "MPinstaller");
    EXPECT_TRUE(client.Visible("MPinstaller"));
    EXPECT_EQ(client.Text("MPinstaller"), "SOCOM3/CA Map Pack Installer");
    // The window made at start-up lists the drives again on "Refresh Devices".
    client.Ask(Req({"click", "Button3"}));
    EXPECT_EQ(client.Text("ComboBox1"), drive);
    EXPECT_EQ(client.Text("Button1"), "Install");
    client.Ask(Req({"set", "ComboBox2", "SOCOM3"}));
    client.Ask(Req({"click", "Button1"}));
    ASSERT_TRUE(client.WaitText("LabelProgress", "All done!", 30000))
        << client.Text("Label1").toStdString();
    EXPECT_EQ(client.Text("ProgressBar1"), "100");
    EXPECT_TRUE(client.Text("Label1").startsWith("The map packs have been installed on to your "
                                                 "flash drive!"));
    // Each installed file is compared byte for byte with what the server's MapPackFile yields for
    // SOCOM3. Eleven files are expected.
    const QStringList files = QDir(drive + "/SOCOM3/RUN").entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 11);
    for (const QString& name : files)
        EXPECT_EQ(
            test::ReadAll(drive + "/SOCOM3/RUN/" + name),
            QByteArray::fromStdString(tarn::server::MapPackFile("SOCOM3", name.toStdString())));
}

TEST(EmulatorE2e, MapPackInstallerIntoPcsx2) {
    test::FakeEmulatorLock lock;
    Server server("127.0.44.4");
    ASSERT_TRUE(server.Start()) << server.process().Output();
    QTemporaryDir dir;
    const QString data = dir.path() + "/pcsx2/";
    // A CRLF ini naming USBnull; after the install the USB line must name the wheel plugin, still
    // with CRLF.
    test::WriteAll(data + "inis/PCSX2_ui.ini", "[Filenames]\r\nUSB=USBnull.dll\r\n");
    test::FakeEmulator emu(data, "PCSX2");
    ASSERT_TRUE(emu.started());
    Client client("maps");
    ClientSetup setup;
    setup.EndpointsText = server.EndpointsText();
    ASSERT_TRUE(client.Start(setup));

    client.Ask(Req({"mapPackInstaller"}));
    // Ticking the box switches the installer to the emulator target, which the label's new text
    // shows.
    client.Ask(Req({"click", "CheckBoxPCSX2"}));
    EXPECT_TRUE(client.Text("Label1").startsWith("Make sure you have PCSX2 running"));
    client.Ask(Req({"click", "Button1"}));
    ASSERT_TRUE(client.WaitText("LabelProgress", "All done!", 30000))
        << client.Text("Label1").toStdString();
    EXPECT_EQ(client.Text("CheckBoxPCSX2"), "Using PCSX2?");
    // Button1 must be enabled again once the install is done.
    EXPECT_TRUE(client.Ask(Req({"enabled", "Button1"}))->toBool());
    EXPECT_TRUE(QFileInfo::exists(data + "usbmaps.ima"));
    EXPECT_TRUE(QFileInfo::exists(data + "plugins/USBqemu-wheel-0.8.1.dll"));
    // The zip must be gone after the install, leaving the extracted image.
    EXPECT_FALSE(QFileInfo::exists(data + "usbmaps.zip"));
    EXPECT_EQ(test::ReadAll(data + "inis/PCSX2_ui.ini"),
              "[Filenames]\r\nUSB=USBqemu-wheel-0.8.1.dll\r\n");
    EXPECT_TRUE(emu.waitForEnd());
    // As in the ca test, the install restarts the emulator, so two starts are expected before
    // cleanup.
    EXPECT_TRUE(test::WaitForStarts(data, 2));
    test::KillRecorded(data);
}

} // namespace
