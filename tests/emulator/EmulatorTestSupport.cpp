/*
 * Implements the emulator test helpers: a machine-wide file lock, a fake emulator started from a
 * copied program that reports its buffer address on its first output line, readers of the
 * started.log the fake program appends to, a killer of every process whose program lies in a
 * folder, whole-file read and write helpers, and hook lambdas that record calls into a
 * RecordingHooks. FakeEmulator leaves pid_ at 0 when the copy or the start fails, so callers check
 * started() first. WaitForStarts and KillRecorded work from the log and /proc rather than from the
 * QProcess, so they also see processes the code under test started.
 */
#include "EmulatorTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include "platform/Processes.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarn::test {

// flock with LOCK_EX blocks until no other process holds the lock, and the lock lasts as long as
// fd_ stays open, so closing it in the destructor releases it. When open fails, fd_ stays negative
// and the test runs without the lock.
FakeEmulatorLock::FakeEmulatorLock() {
    fd_ = ::open("/tmp/tarn-test-fake-emulator.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0)
        ::flock(fd_, LOCK_EX);
}

FakeEmulatorLock::~FakeEmulatorLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

FakeEmulator::FakeEmulator(const QString& folder, const QString& name, const QStringList& extraEnv,
                           const QString& workingFolder, const QStringList& args) {
    QDir().mkpath(folder);
    program_ = QDir(folder).filePath(name);
    // Removing first lets the copy succeed, since QFile::copy does not overwrite an existing file.
    QFile::remove(program_);
    // On a failed copy or start, pid_ stays 0 and started() reports false.
    if (!QFile::copy(QStringLiteral(FAKE_EMULATOR_PATH), program_))
        return;
    QFile::setPermissions(program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each entry is split at its first '=': "A=b=c" sets A to "b=c".
    for (const QString& entry : extraEnv)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    proc_.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        proc_.setWorkingDirectory(workingFolder);
    proc_.start(program_, QStringList{QStringLiteral("--print-buffer")} + args);
    if (!proc_.waitForStarted(5000))
        return;
    // Waits up to five seconds for a complete first line. A fake that prints nothing leaves
    // buffer_ at 0 while pid_ is still set.
    QDeadlineTimer deadline(5000);
    while (!proc_.canReadLine() && !deadline.hasExpired())
        proc_.waitForReadyRead(100);
    const QByteArray line = proc_.readLine().trimmed();
    if (line.startsWith("buffer "))
        buffer_ = line.mid(7).toULongLong(nullptr, 16);
    pid_ = proc_.processId();
}

FakeEmulator::~FakeEmulator() {
    // kill sends SIGKILL, and the wait reaps the child so it does not outlive the test.
    if (proc_.state() != QProcess::NotRunning) {
        proc_.kill();
        proc_.waitForFinished(3000);
    }
}

bool FakeEmulator::waitForEnd(int ms) {
    // A program that has already ended counts as ended without waiting.
    return proc_.state() == QProcess::NotRunning || proc_.waitForFinished(ms);
}

// Must match the fake program's g_known array byte for byte: the same ten leading bytes, the same
// letters at indexes 10 to 49, and zeros after them.
QByteArray FakeEmulatorKnownBytes() {
    QByteArray bytes(64, '\0');
    const char head[] = {0x78, 0x56, 0x34, 0x12, 'L', 'O', 'B', 'B', 'Y', 0};
    for (int i = 0; i < 10; ++i)
        bytes[i] = head[i];
    for (int i = 10; i < 50; ++i)
        bytes[i] = char('A' + (i % 26));
    return bytes;
}

QList<qint64> RecordedStarts(const QString& folder) {
    QList<qint64> pids;
    // Lines whose first field is not a number are skipped. This includes the empty piece after the
    // last newline and the single empty line of a missing log.
    for (const QByteArray& line : ReadAll(QDir(folder).filePath("started.log")).split('\n')) {
        bool ok = false;
        const qint64 pid = line.split(' ').value(0).toLongLong(&ok);
        if (ok)
            pids << pid;
    }
    return pids;
}

bool WaitForStarts(const QString& folder, int count, int ms) {
    QDeadlineTimer deadline(ms);
    // Re-reads the whole log every 10 ms. A count of 0 or less returns true at once.
    while (RecordedStarts(folder).size() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

void KillRecorded(const QString& folder) {
    // canonicalFilePath is empty for a folder that does not exist. The prefix would then be "/",
    // which every program path starts with, so the size check returns without killing anything.
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    if (prefix.size() <= 1)
        return;
    QList<qint64> killed;
    // Non-numeric /proc entries are not processes, and the test process itself is never killed.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == ::getpid())
            continue;
        const QString exe =
            QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget();
        if (exe.startsWith(prefix) && ::kill(pid_t(pid), SIGKILL) == 0)
            killed << pid;
    }
    // Waiting only after all the kills lets the processes end in parallel. Each wait is given 5000
    // ms.
    for (const qint64 pid : killed)
        platform::WaitForProcessEnd(pid, 5000);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    // A failed open writes nothing and reports nothing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Each lambda captures this, so the returned hooks must not be used after this RecordingHooks is
// gone.
TEmulatorHooks RecordingHooks::hooks() {
    TEmulatorHooks h;
    h.AddToChatScreen = [this](const QString& line) { chat << line; };
    h.AddChatOutputLine = [this](const QString& line) { outputLines << line; };
    h.AdapterNames = [this] { return devices; };
    h.ChangeAdapter = [this](const QString& device) { changedTo << device; };
    h.AdapterName = [this] { return adapterName; };
    // Keeps only the first 50 characters, like the settings field; KaiTest checks this cut.
    h.SetAdapterName = [this](const QString& device) { adapterName = device.left(50); };
    h.SaveSettings = [this] { ++saves; };
    // Gives -1 for a device missing from optionsList.
    h.NICIndex = [this](const QString& device) { return int(optionsList.indexOf(device)); };
    h.SelectAdapterEntry = [this](int index) { selectedEntries << index; };
    return h;
}

} // namespace tarn::test
