// The options dialog's adapter selector in the running program: a console
// on a veth whose other end is the client's adapter, the client logged in to
// tarn-server on loopback. Choosing the adapter in the dialog starts the
// captures there and survives a restart; the lobby's commands list the
// adapters and select one by its position. Needs root (namespaces, veths,
// capture); skips with the reason elsewhere.

#include "E2eFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarn::e2e;
namespace test = tarn::test;

namespace {

QString Id() {
    return QString::number(getpid() % 100000);
}

QJsonArray Req(std::initializer_list<QString> parts) {
    QJsonArray a;
    for (const QString& p : parts)
        a.append(p);
    return a;
}

QString SavedAdapterName(const QString& dataDir) {
    QFile f(dataDir + "/ClientSettingsv92.bin");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 224)
        return {};
    return QString::fromLatin1(bytes.mid(174, static_cast<unsigned char>(bytes[173])));
}

class OptionsAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = NamespacesUnavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        consoleNs = std::make_unique<Namespace>("toc" + Id());
        ASSERT_TRUE(consoleNs->ok());
        adapter = "tob" + Id();
        veth = std::make_unique<Veth>(adapter, QString(), "tok" + Id(), consoleNs->name(),
                                      QStringLiteral("00:04:1f:12:ab:34"));
        ASSERT_TRUE(veth->ok());
        console = std::make_unique<Console>(consoleNs->name(), "tok" + Id(),
                                            QStringLiteral("00:04:1f:12:ab:34"));
        server = std::make_unique<Server>("127.0.47.1");
        ASSERT_TRUE(server->Start()) << server->process().Output();
        ASSERT_EQ(test::Register(server->process(), "rex", "secret").fields.at(0), "RC:SUSS");
    }
    void TearDown() override {
        if (client)
            client->Stop();
        client.reset();
        veth.reset();
        consoleNs.reset();
    }

    void StartClient(const QString& savedAdapter) {
        client = std::make_unique<Client>("rex");
        ClientSetup setup;
        setup.EndpointsText = server->EndpointsText();
        setup.SavedUsername = "rex";
        setup.PasswordHash = QString::fromStdString(test::Sha("secret"));
        setup.AdapterName = savedAdapter;
        ASSERT_TRUE(client->Start(setup)) << client->Output().toStdString();
        ASSERT_TRUE(WaitLoggedIn());
    }

    bool WaitLoggedIn() {
        return WaitFor([&] { return client->Session().value("loggedIn").toBool(); }, 15000);
    }

    QJsonObject Capture(const char* name) {
        return client->Bridge().value("captures").toObject().value(name).toObject();
    }

    bool CapturesActive() {
        for (const char* c : {"GameTraffic", "UDPRQs", "DHCP", "Arp"})
            if (!Capture(c).value("active").toBool())
                return false;
        return true;
    }

    QStringList Items(const QString& control) {
        QStringList items;
        for (const QJsonValue& v :
             client->Ask(Req({"items", control})).value_or(QJsonValue()).toArray())
            items << v.toString();
        return items;
    }

    QJsonObject Options() {
        return client->Ask(Req({"options"})).value_or(QJsonValue()).toObject();
    }

    // The console asks for an address; true when the bridge offers one.
    bool ConsoleGetsAnOffer() {
        const QStringList offer =
            console->Run({"dhcp-discover", "--expect", "1", "--wait", "5000"});
        return offer.contains("dhcp type=2 yiaddr=10.253.171.52 chaddr=00041F-12AB34");
    }

    std::unique_ptr<Namespace> consoleNs;
    std::unique_ptr<Veth> veth;
    std::unique_ptr<Console> console;
    std::unique_ptr<Server> server;
    std::unique_ptr<Client> client;
    QString adapter;
};

} // namespace

TEST_F(OptionsAdapter, ChoosingTheConsolesAdapterStartsTheCapturesAndSurvivesARestart) {
    StartClient(QString());
    // No adapter yet: no capture runs and the console is not served.
    EXPECT_FALSE(Capture("DHCP").value("active").toBool());

    // The user opens the dialog and picks the adapter the console is on.
    ASSERT_TRUE(client->Ask(Req({"show", "FormOptions"})).has_value());
    client->Ask(Req({"tab", "TabControl1", "Options"}));
    client->Ask(Req({"tab", "TabControlOptions", "Client Settings"}));
    const QStringList items = Items("ComboBoxAdapter");
    const QString item = adapter + " - Virtual Ethernet adapter (veth)";
    ASSERT_TRUE(items.contains(item)) << items.join('\n').toStdString();
    EXPECT_EQ(items.first(), "lo - Loopback adapter");
    ASSERT_TRUE(client->Ask(Req({"set", "ComboBoxAdapter", item})).has_value());
    ASSERT_TRUE(client->Ask(Req({"click", "ButtonClientSettings"})).has_value());
    EXPECT_EQ(client->Text("Label6"),
              "Saved Settings successful. If port settings change reboot require to apply");

    ASSERT_TRUE(WaitFor([&] { return CapturesActive(); }))
        << QJsonDocument(client->Bridge()).toJson().toStdString();
    EXPECT_TRUE(ConsoleGetsAnOffer());
    EXPECT_EQ(SavedAdapterName(client->DataDir()), adapter);
    EXPECT_EQ(Options().value("currentAdapterIndex").toInt(),
              static_cast<int>(items.indexOf(item)));

    // Closed and opened again: the login takes the saved adapter and the
    // dialog shows it.
    ASSERT_TRUE(client->Restart()) << client->Output().toStdString();
    ASSERT_TRUE(WaitLoggedIn());
    ASSERT_TRUE(WaitFor([&] { return CapturesActive(); }))
        << QJsonDocument(client->Bridge()).toJson().toStdString();
    EXPECT_EQ(client->Text("ComboBoxAdapter"), item);
    EXPECT_TRUE(ConsoleGetsAnOffer());
}

TEST_F(OptionsAdapter, LobbyCommandsListTheAdaptersAndSelectOneByItsPosition) {
    StartClient(adapter);
    ASSERT_TRUE(WaitFor([&] { return CapturesActive(); }));
    const QStringList items = Items("ComboBoxAdapter");
    ASSERT_GE(items.size(), 2);

    // The adapter list on request: one datagram per entry, in order (the
    // service keeps the first 16).
    const QStringList expected = items.mid(0, std::min<qsizetype>(items.size(), 16));
    server->Admin("adapters rex");
    QStringList listed;
    ASSERT_TRUE(WaitFor([&] {
        listed.clear();
        for (const std::string& line : server->Admin("adapters rex"))
            if (line.rfind("adapter ", 0) == 0)
                listed << QString::fromStdString(line.substr(8));
        return listed.size() == expected.size();
    })) << listed.join('\n').toStdString();
    EXPECT_EQ(listed, expected);

    // Position 0, the loopback adapter: the captures move there.
    const int before = Capture("UDPRQs").value("adapterIndex").toInt();
    ASSERT_EQ(server->Admin("adapter rex 0").back(), "OK");
    ASSERT_TRUE(WaitFor([&] { return Options().value("adapterName").toString() == "lo"; }))
        << QJsonDocument(Options()).toJson().toStdString();
    EXPECT_EQ(client->Text("ComboBoxAdapter"), items.first());
    EXPECT_EQ(Options().value("currentAdapterIndex").toInt(), 0);
    ASSERT_TRUE(WaitFor([&] { return CapturesActive(); }));
    EXPECT_NE(Capture("UDPRQs").value("adapterIndex").toInt(), before);
    EXPECT_FALSE(ConsoleGetsAnOffer());
    // Applied, not saved: the file keeps the console's adapter.
    EXPECT_EQ(SavedAdapterName(client->DataDir()), adapter);

    // The position is one decimal digit.
    EXPECT_EQ(server->Admin("adapter rex 10").back().rfind("ERR", 0), 0u);
}
