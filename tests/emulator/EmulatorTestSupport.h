#pragma once
// Support of the emulator tests: a fake emulator process started under an
// emulator's program name from a temporary folder, the machine-wide lock
// that keeps two such tests from seeing each other's fake emulators, and
// hooks that record what the emulator operations do.

#include "emulator/EmulatorHooks.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

// Texts in failure messages as text, not as arrays of code units.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tarn::test {

// Held while a test runs fake emulators: every test program of the machine
// (also of other checkouts) that starts processes named like the emulator
// takes it, since the look-up sees every process of the machine.
class FakeEmulatorLock {
public:
    FakeEmulatorLock();
    ~FakeEmulatorLock();
    FakeEmulatorLock(const FakeEmulatorLock&) = delete;
    FakeEmulatorLock& operator=(const FakeEmulatorLock&) = delete;

private:
    int fd_ = -1;
};

class FakeEmulator {
public:
    // Copies the fake program to folder/name (creating the folder) and
    // starts it with our environment plus `extraEnv` ("NAME=value" entries).
    FakeEmulator(const QString& folder, const QString& name, const QStringList& extraEnv = {},
                 const QString& workingFolder = {}, const QStringList& args = {});
    ~FakeEmulator(); // kills it if it still runs
    FakeEmulator(const FakeEmulator&) = delete;
    FakeEmulator& operator=(const FakeEmulator&) = delete;

    bool started() const { return pid_ > 0; }
    qint64 pid() const { return pid_; }
    QString program() const { return program_; }
    // Address of its buffer of known bytes (see FakeEmulator.cpp).
    quint64 bufferAddress() const { return buffer_; }
    bool running() const { return proc_.state() == QProcess::Running; }
    // Waits until the program has ended (killed by the code under test).
    bool waitForEnd(int ms = 5000);

private:
    QProcess proc_;
    QString program_;
    qint64 pid_ = 0;
    quint64 buffer_ = 0;
};

// The known bytes the fake program holds.
QByteArray FakeEmulatorKnownBytes();

// Process ids recorded in folder/started.log, in start order.
QList<qint64> RecordedStarts(const QString& folder);
// Waits until the log holds `count` starts.
bool WaitForStarts(const QString& folder, int count, int ms = 5000);
// Kills every process whose program file lies in the folder (those the
// code under test started again, also before they logged their start) and
// waits until they have ended.
void KillRecorded(const QString& folder);

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes); // creates folders

// Hooks that record the calls of the emulator operations.
struct RecordingHooks {
    QStringList chat;        // AddToChatScreen lines
    QStringList outputLines; // AddChatOutputLine lines
    QStringList devices;     // the capture devices offered
    QString adapterName;     // the settings field
    QStringList changedTo;   // ChangeAdapter calls
    int saves = 0;
    QStringList optionsList; // the options dialog's adapter list (NICIndex)
    QList<int> selectedEntries;

    TEmulatorHooks hooks();
};

} // namespace tarn::test
