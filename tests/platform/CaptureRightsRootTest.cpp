// Capture rights with a real setcap (root only): a grant whose stand-in
// pkexec runs the command as it is, as pkexec does after the user agreed.

#include "platform/CaptureRights.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

#include <unistd.h>

using namespace tarn::platform;

namespace {

std::optional<CaptureGrantOutcome> Grant(QObject* context, const QString& target,
                                         const CaptureGrantTools& tools) {
    std::optional<CaptureGrantOutcome> got;
    GrantCaptureRights(
        context, [&](const CaptureGrantOutcome& o) { got = o; }, target, tools);
    QDeadlineTimer deadline(10000);
    while (!got && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return got;
}

TEST(CaptureRightsAsRoot, GrantSetsTheCapabilitiesOnTheFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "setting file capabilities needs root";
    if (SetcapProgram().isEmpty())
        GTEST_SKIP() << "setcap (libcap2-bin) is not installed";
    QTemporaryDir dir;
    const QString target = dir.path() + "/tarn";
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), target));
    const QString pkexec = dir.path() + "/pkexec";
    const QString marker = dir.path() + "/asked";
    QFile script(pkexec);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\ntouch '" + marker + "'\nexec \"$@\"\n").toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    CaptureGrantTools tools;
    tools.Pkexec = pkexec;
    tools.ProcessHasRights = [] { return false; };
    QObject context;
    if (QProcess::execute(SetcapProgram(), {"cap_net_raw=ep", target}) != 0)
        GTEST_SKIP() << "this file system keeps no capabilities";
    // Another capability set is not enough: the grant still runs.
    EXPECT_FALSE(FileHasCaptureCapabilities(target));

    auto outcome = Grant(&context, target, tools);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->Result, CaptureGrantResult::Granted) << outcome->Detail.toStdString();
    EXPECT_TRUE(FileHasCaptureCapabilities(target));
    QProcess getcap;
    getcap.start(QStringLiteral("getcap"), {target});
    ASSERT_TRUE(getcap.waitForFinished(5000));
    EXPECT_TRUE(QString::fromLocal8Bit(getcap.readAll()).contains("cap_net_admin,cap_net_raw=eip"));

    // Asked again: the file has them, nothing is run, a restart is due.
    QFile::remove(marker);
    outcome = Grant(&context, target, tools);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->Result, CaptureGrantResult::AlreadyGranted);
    EXPECT_FALSE(QFile::exists(marker));

    // Writing the file drops its capabilities, as the kernel does on any
    // change of an executable.
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("x");
    f.close();
    EXPECT_FALSE(FileHasCaptureCapabilities(target));
}

} // namespace
