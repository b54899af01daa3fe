// Opening a web address: on a platform without a desktop integration (the
// offscreen one of the tests) the desktop's opener, xdg-open, gets it.
#include "platform/OpenUrl.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarn::platform;

namespace {

// xdg-open as a script that notes its argument; PATH leads to it while the
// object lives.
class FakeOpener {
public:
    FakeOpener() : path_(qEnvironmentVariable("PATH")) {
        QFile script(dir_.filePath("xdg-open"));
        if (script.open(QIODevice::WriteOnly))
            script.write(("#!/bin/sh\nprintf '%s' \"$1\" > '" + noted() + ".part' && mv '" +
                          noted() + ".part' '" + noted() + "'\n")
                             .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("PATH", (dir_.path() + ":" + path_).toUtf8());
    }
    ~FakeOpener() { qputenv("PATH", path_.toUtf8()); }
    QString noted() const { return dir_.filePath("opened.txt"); }
    QString opened() const {
        QFile f(noted());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace

TEST(OpenUrl, WithoutADesktopIntegrationTheDesktopsOpenerTakesTheAddress) {
    FakeOpener opener;
    ASSERT_TRUE(OpenUrl(QStringLiteral("http://127.0.0.1:8080/AdHocSetupGuide.php?a=b%20c")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opener.opened().isEmpty(); }, 10000));
    EXPECT_EQ(opener.opened(), "http://127.0.0.1:8080/AdHocSetupGuide.php?a=b%20c");
}

TEST(OpenUrl, TextsThatAreNoAddressAreRefused) {
    FakeOpener opener;
    for (const char* text : {"", "-h", "no scheme here", "http://[::1"})
        EXPECT_FALSE(OpenUrl(QString::fromLatin1(text))) << text;
    EXPECT_TRUE(opener.opened().isEmpty());
}
