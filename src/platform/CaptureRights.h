#pragma once
// Capture rights: on Linux libpcap opens a device only for a process that
// holds CAP_NET_RAW and CAP_NET_ADMIN (root holds them). An ordinary user
// gets them through file capabilities on the tarn executable: the package
// sets them when it installs, and the user of any other build can have them
// set through pkexec (setcap cap_net_raw,cap_net_admin=eip <tarn>). File
// capabilities act when the program starts, so a grant needs a restart.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace tarn::platform {

// The capability text handed to setcap.
inline constexpr char kCaptureCapabilities[] = "cap_net_raw,cap_net_admin=eip";

// The file of the running program (/proc/self/exe); empty when it is no
// longer there (replaced or removed while the program runs).
QString RunningExecutable();

// Whether the file carries both capabilities in its permitted set and the
// effective bit, so that a program started from it holds them. False for a
// file without capabilities or one that cannot be read.
bool FileHasCaptureCapabilities(const QString& path);

// Whether this process holds both capabilities in its effective set.
bool ProcessHasCaptureCapabilities();

// setcap looked up in the system folders (/usr/sbin, /sbin, then PATH);
// empty when it is not installed.
QString SetcapProgram();

// The command that grants the rights to `executable` as root: pkexec first,
// then its arguments, e.g. {"pkexec", "/usr/sbin/setcap",
// "cap_net_raw,cap_net_admin=eip", "/usr/bin/tarn"}.
QStringList CaptureRightsGrantCommand(const QString& executable,
                                      const QString& setcap = SetcapProgram(),
                                      const QString& pkexec = QStringLiteral("pkexec"));

// The command a user can type in a terminal instead, with the path quoted
// for the shell where it needs it:
// sudo setcap cap_net_raw,cap_net_admin=eip /usr/bin/tarn
QString CaptureRightsShellCommand(const QString& executable);

// A program started with file capabilities runs in the kernel's secure mode:
// the dynamic loader ignores LD_PRELOAD and LD_LIBRARY_PATH, but Qt still
// loads plugins from the folders named by QT_PLUGIN_PATH and
// QT_QPA_PLATFORM_PLUGIN_PATH. Anyone allowed to start tarn could thus run
// code of their own with the capture capabilities. In secure mode (or when
// `secure` says so) those variables are removed; call it before the
// application object exists. True when something was removed.
bool ForgetPluginPathsWhenPrivileged();
bool ForgetPluginPaths(bool secure);

enum class CaptureGrantResult {
    InEffect,       // this process holds the rights already; nothing was asked
    AlreadyGranted, // the file has them, this process does not (a restart is due)
    Granted,        // setcap ran and the file now has them
    Dismissed,      // the user closed the authentication dialog
    NotAuthorized,  // authentication failed or is not possible (no agent)
    ToolMissing,    // pkexec or setcap is not installed
    Failed          // setcap failed, or the file still lacks them
};

struct CaptureGrantOutcome {
    CaptureGrantResult Result = CaptureGrantResult::Failed;
    QString Executable; // the file the rights were asked for
    QString Detail;     // setcap's or pkexec's own words, when they said any
};

// One line for the chat area that tells the outcome and what to do next.
QString DescribeCaptureGrant(const CaptureGrantOutcome& outcome);

// The programs a grant runs; tests put stand-ins here.
struct CaptureGrantTools {
    QString Pkexec;                         // empty: looked up in PATH
    QString Setcap;                         // empty: SetcapProgram()
    std::function<bool()> ProcessHasRights; // empty: ProcessHasCaptureCapabilities
};

// Grants the rights to `executable` (empty: the running program) through
// pkexec without blocking: `done` runs on the context's thread once the
// outcome is known (at once when nothing needs asking). Nothing runs when
// the context goes first; a pending pkexec is then ended.
void GrantCaptureRights(QObject* context, std::function<void(const CaptureGrantOutcome&)> done,
                        const QString& executable = {}, const CaptureGrantTools& tools = {});

} // namespace tarn::platform
