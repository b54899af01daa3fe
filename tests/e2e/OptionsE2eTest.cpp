// The options dialog in the running program against tarn-server on
// loopback: the three account settings with the service's answers, the
// PSP set-up guide opened in the desktop's browser, and a settings save that
// fails.

#include "E2eFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarn::e2e;
namespace test = tarn::test;

namespace {

QJsonArray Req(std::initializer_list<QString> parts) {
    QJsonArray a;
    for (const QString& p : parts)
        a.append(p);
    return a;
}

class OptionsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<Server>("127.0.47.4");
        ASSERT_TRUE(server->Start()) << server->process().Output();
        ASSERT_EQ(test::Register(server->process(), "rex", "secret", "rex@tarn.test").fields.at(0),
                  "RC:SUSS");
    }
    void TearDown() override {
        if (client)
            client->Stop();
        client.reset();
    }

    void StartClient(const QStringList& pathFront = {}) {
        client = std::make_unique<Client>("rex");
        ClientSetup setup;
        setup.EndpointsText = server->EndpointsText();
        setup.SavedUsername = "rex";
        setup.PasswordHash = QString::fromStdString(test::Sha("secret"));
        setup.PathFront = pathFront;
        ASSERT_TRUE(client->Start(setup)) << client->Output().toStdString();
        ASSERT_TRUE(WaitFor([&] { return client->Session().value("loggedIn").toBool(); }, 15000))
            << client->Output().toStdString();
        // The login gate goes once the lobby answered.
        ASSERT_TRUE(WaitFor([&] { return !client->Visible("RectangleLoginGate"); }, 15000));
    }

    // Presses a button and waits for the status line's next text.
    QString Press(const QString& button) {
        EXPECT_TRUE(client->Ask(Req({"click", button})).has_value()) << button.toStdString();
        QString text;
        EXPECT_TRUE(WaitFor(
            [&] {
                text = client->Text("Label6");
                return client->Ask(Req({"enabled", button})).value_or(false).toBool() &&
                       !text.isEmpty();
            },
            30000));
        return text;
    }

    void Set(const QString& control, const QString& text) {
        ASSERT_TRUE(client->Ask(Req({"set", control, text})).has_value()) << control.toStdString();
    }

    std::unique_ptr<Server> server;
    std::unique_ptr<Client> client;
};

} // namespace

TEST_F(OptionsProgram, AccountSettingsGoToTheServiceAndItsAnswersAreShown) {
    StartClient();
    ASSERT_TRUE(client->Ask(Req({"show", "FormOptions"})).has_value());
    ASSERT_TRUE(client->Ask(Req({"tab", "TabControl1", "Account Settings"})).has_value());
    EXPECT_EQ(client->Text("LabelEmail"), "Current email on file rex@tarn.test");

    // E-mail change: the service asks for the current password.
    client->Ask(Req({"tab", "TabControlAccount", "Edit Account Information"}));
    Set("EditChangeEmail", "rex@new.tarn.test");
    Set("EditChangeEmailAgain", "rex@new.tarn.test");
    auto pressAndClear = [&](const QString& button) {
        // A tab switch hides the last status, so the next one is new.
        client->Ask(Req({"tab", "TabControl1", "Options"}));
        client->Ask(Req({"tab", "TabControl1", "Account Settings"}));
        return Press(button);
    };
    EXPECT_EQ(pressAndClear("ButtonUpdateAccount"),
              "Your current password is required to change the email address.");
    Set("EditAccountCurrentPW", "secret");
    EXPECT_EQ(pressAndClear("ButtonUpdateAccount"), "Account information updated successfully.");
    EXPECT_EQ(client->Text("LabelEmail"), "Current email on file rex@new.tarn.test");

    // E-mail options: events on, password reset off, newsletters on.
    client->Ask(Req({"tab", "TabControlAccount", "EMail Options"}));
    for (const char* b : {"EnableEventsYes", "PassResetNo", "EnableNewslettersYes"})
        ASSERT_TRUE(client->Ask(Req({"click", b})).has_value()) << b;
    EXPECT_EQ(pressAndClear("UpsateEmailOptions"), "Successfully saved your email settings.");

    // Password change: a blank new password is refused here, a wrong
    // current one by the service.
    client->Ask(Req({"tab", "TabControlAccount", "Change Password"}));
    Set("EditCurrentPW", "secret");
    EXPECT_EQ(pressAndClear("ButtonChangePW"), "New password can not be blank");
    Set("EditCurrentPW", "wrong");
    Set("EditNewPW", "secret2");
    Set("EditNewPWagain", "secret2");
    EXPECT_EQ(pressAndClear("ButtonChangePW"), "Current password is wrong.");
    Set("EditCurrentPW", "secret");
    EXPECT_EQ(pressAndClear("ButtonChangePW"), "Password changed successfully.");

    // The service kept all three.
    client->Stop();
    const auto login = test::LogIn(server->process(), "rex", "secret2");
    ASSERT_EQ(login.fields.at(0), "RC:SUSS");
    EXPECT_EQ(login.fields.at(3), "Email:rex@new.tarn.test");
    EXPECT_EQ(login.fields.at(4), "EmailSettings:101");
}

TEST_F(OptionsProgram, HowToSetupOpensTheGuideInTheBrowser) {
    // A stand-in for the desktop's URL opener that notes what it was given.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString noted = bin.filePath("opened.txt");
    {
        QFile script(bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nprintf '%s' \"$1\" > '" + noted + "'\n").toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
    }
    StartClient({bin.path()});
    client->Ask(Req({"show", "FormOptions"}));
    client->Ask(Req({"tab", "TabControl1", "Options"}));
    client->Ask(Req({"tab", "TabControlOptions", "PSP Settings"}));
    ASSERT_TRUE(client->Ask(Req({"click", "ButtonPspSetupGuide"})).has_value());
    QString url;
    ASSERT_TRUE(WaitFor([&] {
        QFile f(noted);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        url = QString::fromUtf8(f.readAll());
        return !url.isEmpty();
    }));
    const QString web = QStringLiteral("http://127.0.47.4:%1").arg(server->process().httpPort);
    EXPECT_EQ(url, web + "/AdHocSetupGuide.php");
    // The service has the page.
    const test::WebReply page = test::GetHttp(server->process(), "/AdHocSetupGuide.php");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("PSP Ad-Hoc Setup Guide"), std::string::npos);
    EXPECT_TRUE(client->Ask(Req({"messages"})).value_or(QJsonValue()).toArray().isEmpty());
}

TEST_F(OptionsProgram, ASettingsSaveThatFailsSaysSo) {
    StartClient();
    client->Ask(Req({"show", "FormOptions"}));
    client->Ask(Req({"tab", "TabControl1", "Options"}));
    Set("EditNonGamePort", "4000");
    // A folder where the settings file belongs.
    const QString file = client->DataDir() + "/ClientSettingsv92.bin";
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    ASSERT_TRUE(client->Ask(Req({"click", "ButtonClientSettings"})).has_value());
    const QString status = client->Text("Label6");
    EXPECT_TRUE(status.startsWith("Settings could not be saved: ")) << status.toStdString();
    EXPECT_TRUE(client->Visible("Label6"));

    // Once the file can be written again the save goes through.
    ASSERT_TRUE(QDir(file).removeRecursively());
    ASSERT_TRUE(client->Ask(Req({"click", "ButtonClientSettings"})).has_value());
    EXPECT_EQ(client->Text("Label6"),
              "Saved Settings successful. If port settings change reboot require to apply");
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    ASSERT_EQ(bytes.size(), 766);
    EXPECT_EQ(static_cast<unsigned char>(bytes[146]) | static_cast<unsigned char>(bytes[147]) << 8,
              4000);
}
