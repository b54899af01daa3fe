#include "platform/Processes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarn::platform;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A proc tree with the shapes met in practice: a native build, a Windows
// build under Wine (only its command name tells), a program file replaced
// while running, an ended process not yet collected, and ids whose text
// order differs from their numeric order.
class FakeProc : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        add(5, "/usr/bin/pcsx2-qt", "pcsx2-qt");
        add(12, nullptr, "PCSX2.exe");
        add(40, "/opt/pcsx2/pcsx2-qt (deleted)", "pcsx2-qt");
        add(300, "/usr/bin/bash", "bash");
        add(2000, "/usr/local/bin/RERUV Er IV.exe", "RERUV Er IV.exe");
        add(2003, nullptr, "bash");
        writeFile(root + "/2003/stat", "2003 (bash) Z 1 2001 2001 0 -1 4227084 0 0 0 0\n");
        add(2002, "/usr/bin/bash", "bash");
        writeFile(root + "/2002/stat", "2002 (odd) name) R 1 2002 2002 0 -1 4227084 0 0 0 0\n");
        QDir(root).mkpath(QStringLiteral("self"));
        QDir(root).mkpath(QStringLiteral("sys"));
    }
    void add(int pid, const char* exe, const char* comm) {
        const QString d = root + QLatin1Char('/') + QString::number(pid);
        ASSERT_TRUE(QDir().mkpath(d));
        if (exe) {
            ASSERT_EQ(::symlink(exe, QFile::encodeName(d + "/exe").constData()), 0);
        }
        writeFile(d + "/comm", QByteArray(comm) + '\n');
    }
    QTemporaryDir dir;
    QString root;
};

TEST_F(FakeProc, FindsTheLastMatchingProcess) {
    struct Case {
        const char* name;
        qint64 pid;
    };
    const Case cases[] = {
        {"pcsx2.exe", 40},         // Linux builds and the Wine process, last by id
        {"PCSX2-QT", 40},          // file name, any case
        {"bash", 2002},            // file name or command name; not the ended 2003
        {"/usr/bin/BASH", 2002},   // the whole program path
        {"/usr/bin", 0},           // a folder is no program
        {"RERUV Er IV.exe", 2000}, // no Linux alias: its own name only
        {"sh", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindProcessId(QString::fromUtf8(c.name), root), c.pid) << c.name;
}

TEST_F(FakeProc, ProgramPathOfAProcess) {
    EXPECT_EQ(ProcessFilePath(5, root), QStringLiteral("/usr/bin/pcsx2-qt"));
    EXPECT_EQ(ProcessFilePath(40, root), QStringLiteral("/opt/pcsx2/pcsx2-qt"));
    EXPECT_EQ(ProcessFilePath(12, root), QString()); // not ours to inspect
    EXPECT_EQ(ProcessFilePath(7, root), QString());  // no such process
    EXPECT_EQ(ProcessFilePath(0, root), QString());
    EXPECT_EQ(ProcessFilePath(-1, root), QString());
}

// Windows programs run by Wine: the program file is Wine's loader, the
// Windows path is the first argument, the prefix comes from the process's
// environment.
class FakeWineProc : public FakeProc {
protected:
    void SetUp() override {
        FakeProc::SetUp();
        prefix = root + "/prefix";
        ASSERT_TRUE(QDir().mkpath(prefix + "/dosdevices"));
        ASSERT_TRUE(QDir().mkpath(prefix + "/drive_c/Games/PCSX2"));
        writeFile(prefix + "/drive_c/Games/PCSX2/pcsx2.exe", "MZ");
        ASSERT_EQ(::symlink("../drive_c", QFile::encodeName(prefix + "/dosdevices/c:")), 0);
        ASSERT_EQ(::symlink("/", QFile::encodeName(prefix + "/dosdevices/z:")), 0);
        // A prefix found through HOME.
        ASSERT_TRUE(QDir().mkpath(root + "/home/.wine/drive_c/emu"));
        writeFile(root + "/home/.wine/drive_c/emu/RERUV Er IV.exe", "MZ");
    }
    void wine(int pid, const char* loader, const char* comm, const QByteArray& cmdline,
              const QByteArray& environ) {
        add(pid, loader, comm);
        const QString d = root + QLatin1Char('/') + QString::number(pid);
        writeFile(d + "/cmdline", cmdline);
        writeFile(d + "/environ", environ);
    }
    QString prefix;
};

TEST_F(FakeWineProc, WindowsProgramPathThroughThePrefix) {
    const QByteArray env =
        QByteArray("HOME=/nowhere") + '\0' + "WINEPREFIX=" + QFile::encodeName(prefix) + '\0';
    wine(30, "/usr/lib/wine/wine64-preloader", "pcsx2.exe",
         QByteArray("C:\\games\\pcsx2\\PCSX2.EXE") + '\0' + "--fullscreen" + '\0', env);
    wine(31, "/usr/bin/wine", "RERUV Er IV.exe", QByteArray("c:/emu/RERUV Er IV.exe\0"),
         "HOME=" + QFile::encodeName(root + "/home") + '\0');
    const QByteArray onZ =
        "Z:" + QFile::encodeName(prefix).replace('/', '\\') + "\\drive_c\\Games\\PCSX2\\pcsx2.exe";
    wine(32, "/usr/lib/wine/wine-preloader", "pcsx2.exe", onZ + '\0', env);
    wine(33, "/usr/lib/wine/wine64-preloader", "pcsx2.exe", "C:\\missing\\pcsx2.exe\0", env);
    wine(34, "/usr/lib/wine/wine64-preloader", "pcsx2.exe", "C:\\Games\\..\\..\\etc\\pcsx2.exe\0",
         env);
    wine(35, "/usr/lib/wine/wine64-preloader", "pcsx2.exe", "pcsx2.exe\0", env);

    const QString real = QFileInfo(prefix).canonicalFilePath();
    EXPECT_EQ(ProcessFilePath(30, root), real + "/drive_c/Games/PCSX2/pcsx2.exe");
    EXPECT_EQ(ProcessFilePath(31, root),
              QFileInfo(root).canonicalFilePath() + "/home/.wine/drive_c/emu/RERUV Er IV.exe");
    EXPECT_EQ(ProcessFilePath(32, root), real + "/drive_c/Games/PCSX2/pcsx2.exe");
    EXPECT_EQ(ProcessFilePath(33, root), QString()); // no such file
    EXPECT_EQ(ProcessFilePath(34, root), QString()); // never outside the drive
    EXPECT_EQ(ProcessFilePath(35, root), QString()); // no path to map
    EXPECT_EQ(ProcessArguments(30, root),
              (QStringList{"C:\\games\\pcsx2\\PCSX2.EXE", "--fullscreen"}));
    EXPECT_EQ(ProcessEnvironmentValue(30, "WINEPREFIX", root), prefix);
    EXPECT_EQ(ProcessEnvironmentValue(30, "HOME", root), "/nowhere");
    EXPECT_EQ(ProcessEnvironmentValue(30, "HOM", root), QString());
    EXPECT_EQ(ProcessEnvironmentValue(31, "WINEPREFIX", root), QString());
    // The Wine processes are found by their command names.
    EXPECT_EQ(FindProcessId("RERUV Er IV.exe", root), 2000);
}

TEST(Processes, FindsThisTestProgram) {
    const QString self = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(self).fileName();
    // Other runs of the same program may be running beside this one, so only
    // the presence of a match is certain.
    for (const QString& query : {name, name.toUpper(), self})
        EXPECT_NE(FindProcessId(query), 0) << query.toStdString();
    EXPECT_EQ(ProcessFilePath(::getpid()), self);
    EXPECT_EQ(ProcessWorkingFolder(::getpid()), QDir::currentPath());
    EXPECT_EQ(ProcessArguments(::getpid()).value(0), QCoreApplication::arguments().value(0));
    EXPECT_EQ(ProcessEnvironmentValue(::getpid(), "TARN_NO_SUCH_VARIABLE"), QString());
}

TEST(Processes, FindsAProgramByItsOwnName) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("tarn-probe-%1").arg(::getpid()));
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
    QProcess probe;
    probe.start(program, {QStringLiteral("600")});
    ASSERT_TRUE(probe.waitForStarted());
    EXPECT_EQ(FindProcessId(QFileInfo(program).fileName()), probe.processId());
    EXPECT_EQ(FindProcessId(program.toUpper()), probe.processId());
    EXPECT_EQ(ProcessFilePath(probe.processId()), program);
    probe.kill();
    probe.waitForFinished();
}

TEST(Processes, RunProgramWaitsInANewGroupWithoutOurDescriptors) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    // A descriptor of ours that is not close-on-exec must not reach the program.
    const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 200);
    ASSERT_GE(leaked, 200);
    const QString script =
        QStringLiteral("echo $$ $(cut -d ' ' -f 5 /proc/$$/stat) "
                       "$(test -e /proc/$$/fd/%1 && echo inherited || echo closed) > '%2'")
            .arg(leaked)
            .arg(out);
    ASSERT_TRUE(RunProgram(QStringLiteral("sh -c \"%1\"").arg(script), true));
    ::close(leaked);
    const QList<QByteArray> fields = readFile(out).simplified().split(' ');
    ASSERT_EQ(fields.size(), 3) << readFile(out).toStdString();
    EXPECT_EQ(fields[0], fields[1]) << "the program leads a process group of its own";
    EXPECT_NE(fields[1].toLongLong(), qint64(::getpgrp()));
    EXPECT_EQ(fields[2], QByteArray("closed"));
}

TEST(Processes, RunProgramWithoutWaiting) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The program blocks on the pipe until we read it: RunProgram must have
    // returned without waiting for it to end.
    // (timeout: should this test die first, the program does not wait for ever)
    ASSERT_TRUE(
        RunProgram(QStringLiteral("timeout 120 sh -c \"echo ok > '%1'\"").arg(fifo), false));
    EXPECT_EQ(readFile(fifo), QByteArray("ok\n"));
}

TEST(Processes, RunProgramReportsWhatCannotStart) {
    for (const char* line : {"", "   ", "/nonexistent/program", "tarn-no-such-program --x"})
        EXPECT_FALSE(RunProgram(QString::fromUtf8(line), true)) << line;
}

TEST(Processes, TerminateKillsAtOnceAndRefusesGroupIds) {
    for (const qint64 pid : {qint64(0), qint64(-1), qint64(-::getpgrp()), qint64(1) << 40})
        EXPECT_FALSE(TerminateProcess(pid)) << pid;

    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(sleeper.waitForStarted());
    EXPECT_FALSE(WaitForProcessEnd(sleeper.processId(), 20));
    EXPECT_TRUE(TerminateProcess(sleeper.processId()));
    // Ended, though QProcess has not collected it yet.
    EXPECT_TRUE(WaitForProcessEnd(sleeper.processId(), 5000));
    ASSERT_TRUE(sleeper.waitForFinished());
    EXPECT_EQ(sleeper.exitStatus(), QProcess::CrashExit);
}

} // namespace
