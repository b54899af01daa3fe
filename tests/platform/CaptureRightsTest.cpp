// Capture rights without pkexec: the command that is run, the check of files
// and of this process, and every outcome of a grant, with stand-in pkexec
// scripts that answer as pkexec does.

#include "platform/CaptureRights.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <signal.h>
#include <unistd.h>

using namespace tarn::platform;

namespace {

TEST(CaptureRights, GrantCommandRunsSetcapThroughPkexecOnTheFile) {
    // The argument list starts with pkexec, then names setcap, then the capability spec, then the
    // file. When no third argument is given, the program is the bare name "pkexec".
    EXPECT_EQ(CaptureRightsGrantCommand(QStringLiteral("/usr/bin/tarn"),
                                        QStringLiteral("/usr/sbin/setcap")),
              (QStringList{"pkexec", "/usr/sbin/setcap", "cap_net_raw,cap_net_admin=eip",
                           "/usr/bin/tarn"}));
    // A path with blanks stays one argument: nothing goes through a shell.
    EXPECT_EQ(CaptureRightsGrantCommand(QStringLiteral("/home/a b/tarn"),
                                        QStringLiteral("/sbin/setcap"),
                                        QStringLiteral("/usr/bin/pkexec"))
                  .last(),
              "/home/a b/tarn");
}

// This is the command text offered for pasting into a shell. Paths of plain characters stay bare,
// while blanks, quotes and "$(" get single quotes. An embedded quote is written as '\'', which
// closes the quotes, adds an escaped quote and reopens them.
TEST(CaptureRights, ShellCommandQuotesThePathOnlyWhenItMust) {
    struct Case {
        const char* path;
        const char* command;
    } cases[] = {
        {"/usr/bin/tarn", "sudo setcap cap_net_raw,cap_net_admin=eip /usr/bin/tarn"},
        {"/opt/tarn-0.95/bin/tarn",
         "sudo setcap cap_net_raw,cap_net_admin=eip /opt/tarn-0.95/bin/tarn"},
        {"/home/a b/tarn", "sudo setcap cap_net_raw,cap_net_admin=eip '/home/a b/tarn'"},
        {"/home/it's/tarn", "sudo setcap cap_net_raw,cap_net_admin=eip '/home/it'\\''s/tarn'"},
        {"/x/$(reboot)", "sudo setcap cap_net_raw,cap_net_admin=eip '/x/$(reboot)'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureRightsShellCommand(QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.command))
            << c.path;
}

TEST(CaptureRights, RunningExecutableIsThisProgram) {
    EXPECT_EQ(RunningExecutable(), QCoreApplication::applicationFilePath());
}

// An empty file, a missing path, an empty string and a folder all answer false rather than
// failing.
TEST(CaptureRights, FilesWithoutCapabilitiesHaveNoRights) {
    QTemporaryDir dir;
    const QString plain = dir.path() + "/plain";
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(FileHasCaptureCapabilities(plain));
    EXPECT_FALSE(FileHasCaptureCapabilities(dir.path() + "/missing"));
    EXPECT_FALSE(FileHasCaptureCapabilities(QString()));
    EXPECT_FALSE(FileHasCaptureCapabilities(dir.path())); // a folder
}

TEST(CaptureRights, ProcessCheckAgreesWithTheKernel) {
    QFile status(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    std::optional<quint64> effective;
    // CapEff in /proc/self/status is a hexadecimal mask. The process check must be true exactly
    // when both capture bits are set in it.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("CapEff:"))
            effective = line.mid(7).trimmed().toULongLong(nullptr, 16);
    ASSERT_TRUE(effective.has_value());
    const quint64 both = (quint64{1} << 12) | (quint64{1} << 13); // CAP_NET_ADMIN, CAP_NET_RAW
    EXPECT_EQ(ProcessHasCaptureCapabilities(), (*effective & both) == both);
}

TEST(CaptureRights, PluginPathsAreForgottenOnlyInSecureMode) {
    qputenv("QT_PLUGIN_PATH", "/tmp/evil");
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/tmp/evil/platforms");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // With secure mode off, nothing is unset and the call returns false.
    EXPECT_FALSE(ForgetPluginPaths(false));
    EXPECT_EQ(qgetenv("QT_PLUGIN_PATH"), "/tmp/evil");
    // This test program runs without file capabilities: nothing changes.
    EXPECT_FALSE(ForgetPluginPathsWhenPrivileged());
    EXPECT_TRUE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH"));
    // Secure mode unsets both plugin path variables and returns true. The second call returns
    // false because nothing is left to remove.
    EXPECT_TRUE(ForgetPluginPaths(true));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_PLUGIN_PATH"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH"));
    // The platform's name chooses among the system's own plugins: kept.
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
    EXPECT_FALSE(ForgetPluginPaths(true));
}

TEST(CaptureRights, DescriptionsTellWhatToDoNext) {
    const QString exe = QStringLiteral("/usr/bin/tarn");
    const QString shell =
        QStringLiteral("\"sudo setcap cap_net_raw,cap_net_admin=eip /usr/bin/tarn\"");
    struct Case {
        CaptureGrantResult result;
        QString detail;
        QStringList parts;
        bool offersShell;
    } cases[] = {
        {CaptureGrantResult::InEffect, {}, {"already holds the capture rights"}, false},
        {CaptureGrantResult::AlreadyGranted, {}, {"You now need to reboot TARN.", "nosuid"}, false},
        {CaptureGrantResult::Granted, {}, {"You now need to reboot TARN.", exe}, false},
        {CaptureGrantResult::Dismissed, {}, {"cancelled"}, true},
        {CaptureGrantResult::NotAuthorized,
         "Not authorized.",
         {"not authorized", "(Not authorized.)"},
         true},
        {CaptureGrantResult::ToolMissing,
         "pkexec is not installed",
         {"libcap2-bin", "pkexec is not installed"},
         true},
        {CaptureGrantResult::Failed,
         "Operation not supported",
         {exe, "(Operation not supported)"},
         true},
    };
    for (const Case& c : cases) {
        // Each description must contain its listed pieces. The pasteable sudo command appears only
        // for Dismissed, NotAuthorized, ToolMissing and Failed.
        const QString text = DescribeCaptureGrant({c.result, exe, c.detail});
        for (const QString& part : c.parts)
            EXPECT_TRUE(text.contains(part))
                << text.toStdString() << " lacks " << part.toStdString();
        EXPECT_EQ(text.contains(shell), c.offersShell) << text.toStdString();
    }
    // The program's file is gone: a restart is the only way on.
    EXPECT_TRUE(
        DescribeCaptureGrant({CaptureGrantResult::Failed, {}, {}}).contains("Start TARN again"));
}

// A grant through a stand-in pkexec that records its arguments and answers
// with a script's exit code and output.
class Grant : public ::testing::Test {
protected:
    // The target file is created empty. Its content does not matter here, because no case's script
    // runs setcap on it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = dir.path() + "/tarn";
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
    }

    QString StandIn(const QString& body) {
        const QString path = dir.path() + "/pkexec";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The script's first line writes each argument on its own line into "args". The test's
        // body follows, and owner execute permission lets the program be started as pkexec.
        f.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.path() + "/args'\n" + body + "\n")
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    std::optional<CaptureGrantOutcome> Run(const CaptureGrantTools& tools, int ms = 10000) {
        std::optional<CaptureGrantOutcome> got;
        int answers = 0;
        GrantCaptureRights(
            &context,
            [&](const CaptureGrantOutcome& o) {
                got = o;
                ++answers;
            },
            target, tools);
        // The callback must not run inside GrantCaptureRights itself. The loop then pumps events
        // until an answer comes or the deadline passes, and a further 50 ms catches any second
        // answer.
        EXPECT_FALSE(got.has_value()) << "the answer comes from the event loop";
        QDeadlineTimer deadline(ms);
        while (!got && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // No second answer follows.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_LE(answers, 1);
        return got;
    }

    // A missing args file gives an empty list, which shows the script was never started.
    QStringList Args() {
        QFile f(dir.path() + "/args");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    CaptureGrantTools Tools(const QString& pkexec) {
        CaptureGrantTools t;
        t.Pkexec = pkexec;
        t.Setcap = QStringLiteral("/usr/sbin/setcap");
        // ProcessHasRights returns false so the grant goes on to run pkexec, and the fixed Setcap
        // path shows up as its first recorded argument.
        t.ProcessHasRights = [] { return false; };
        return t;
    }

    QTemporaryDir dir;
    QObject context;
    QString target;
};

TEST_F(Grant, PkexecAnswersBecomeOutcomes) {
    struct Case {
        const char* script;
        CaptureGrantResult result;
        const char* detail;
    } cases[] = {
        {"exit 126", CaptureGrantResult::Dismissed, ""},
        {"echo 'Error executing command as another user: Not authorized'; exit 127",
         CaptureGrantResult::NotAuthorized,
         "Error executing command as another user: Not authorized"},
        {"echo \"Failed to set capabilities on file \\`$3' (Operation not supported)\" >&2; exit 1",
         CaptureGrantResult::Failed, "(Operation not supported)"},
        // Success claimed, but the file has no capabilities: not granted.
        {"exit 0", CaptureGrantResult::Failed, "carries no capture rights"},
        {"kill -9 $$", CaptureGrantResult::Failed, ""},
    };
    for (const Case& c : cases) {
        auto outcome = Run(Tools(StandIn(QString::fromUtf8(c.script))));
        ASSERT_TRUE(outcome.has_value()) << c.script;
        EXPECT_EQ(outcome->Result, c.result) << c.script;
        EXPECT_EQ(outcome->Executable, target);
        EXPECT_TRUE(outcome->Detail.contains(QString::fromUtf8(c.detail)))
            << c.script << ": " << outcome->Detail.toStdString();
        // Whatever the outcome, the script received setcap, the capability spec and the target as
        // separate arguments.
        EXPECT_EQ(Args(),
                  (QStringList{"/usr/sbin/setcap", "cap_net_raw,cap_net_admin=eip", target}));
    }
}

TEST_F(Grant, MissingToolsAreReportedWithoutAsking) {
    // The pkexec path names no file, so ToolMissing comes back without anything being started.
    CaptureGrantTools noPkexec = Tools(dir.path() + "/no-such-pkexec");
    auto outcome = Run(noPkexec);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->Result, CaptureGrantResult::ToolMissing);
}

TEST_F(Grant, NothingIsAskedWhenThisProcessHoldsTheRights) {
    CaptureGrantTools tools = Tools(StandIn("exit 0"));
    tools.ProcessHasRights = [] { return true; };
    std::optional<CaptureGrantOutcome> got;
    // The target is empty here. The answer is InEffect for the running executable, and the empty
    // args list shows the script never ran.
    GrantCaptureRights(
        &context, [&](const CaptureGrantOutcome& o) { got = o; }, {}, tools);
    QDeadlineTimer deadline(5000);
    while (!got && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Result, CaptureGrantResult::InEffect);
    EXPECT_EQ(got->Executable, RunningExecutable());
    EXPECT_TRUE(Args().isEmpty()) << "pkexec was started";
}

TEST_F(Grant, ContextGoneEndsThePromptAndGivesNoAnswer) {
    const QString pidFile = dir.path() + "/pid";
    auto context2 = std::make_unique<QObject>();
    bool answered = false;
    GrantCaptureRights(
        context2.get(), [&](const CaptureGrantOutcome&) { answered = true; }, target,
        Tools(StandIn("echo $$ > '" + pidFile + "'; exec sleep 30")));
    // The shell creates the file before it writes the number.
    auto readPid = [&] {
        QFile f(pidFile);
        // The file can exist before the shell has written the number, so the read waits for the
        // trailing newline, then seeks back to the start to read the pid.
        return f.open(QIODevice::ReadOnly) && f.readAll().endsWith('\n')
                   ? (f.seek(0), f.readAll().trimmed().toInt())
                   : 0;
    };
    QDeadlineTimer deadline(5000);
    while (readPid() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const pid_t pid = readPid();
    ASSERT_GT(pid, 0);
    // Destroying the context while the script sleeps must end the started process and suppress the
    // callback.
    context2.reset();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(answered);
    // Signal 0 only checks the pid, so a non-zero result means no process with that pid remains.
    EXPECT_NE(::kill(pid, 0), 0) << "the stand-in prompt still runs";
}

} // namespace
