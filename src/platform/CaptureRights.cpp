/*
 * Checks for, and grants, the pair CAP_NET_RAW and CAP_NET_ADMIN on files and on this process.
 * GrantCaptureRights resolves the target file and answers through a queued call when the process
 * or the file already holds the rights, when a tool is missing, or when the file is gone.
 * Otherwise it starts a GrantJob, parented to the caller's context, that runs pkexec with setcap.
 * The job maps the exit, rechecks the file after a zero exit, calls done at most once and deletes
 * itself. DescribeCaptureGrant turns an outcome into a chat line, and ForgetPluginPaths clears
 * Qt's plugin variables in secure mode.
 */
#include "platform/CaptureRights.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/auxv.h>
#include <sys/capability.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace tarn::platform {
namespace {

// True only when both flag reads succeed and both flags are set in the given set; a failed read
// counts as not held.
bool HoldsBoth(cap_t caps, cap_flag_t set) {
    cap_flag_value_t raw = CAP_CLEAR;
    cap_flag_value_t admin = CAP_CLEAR;
    return cap_get_flag(caps, CAP_NET_RAW, set, &raw) == 0 &&
           cap_get_flag(caps, CAP_NET_ADMIN, set, &admin) == 0 && raw == CAP_SET &&
           admin == CAP_SET;
}

// pkexec's own exit codes; any other code is setcap's.
constexpr int kPkexecDismissed = 126;
// Codes 126 and 127 are read as pkexec's; setcap's own failures arrive as other nonzero codes.
constexpr int kPkexecNotAuthorized = 127;

// The pending pkexec of one grant. Owned by the caller's context: when the
// context goes first, the process is ended and no answer is given.
class GrantJob : public QObject {
public:
    GrantJob(QObject* context, CaptureGrantOutcome outcome,
             std::function<void(const CaptureGrantOutcome&)> done)
        : QObject(context), outcome_(std::move(outcome)), done_(std::move(done)) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Only a failure to start is answered here, since such a process never reports finished; a
        // process that did start is answered through finished.
        connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                finish(CaptureGrantResult::ToolMissing, process_.errorString());
        });
        connect(&process_, &QProcess::finished, this,
                [this](int code, QProcess::ExitStatus status) { finished(code, status); });
    }
    ~GrantJob() override {
        // The context is going: its caller wants no answer any more.
        answered_ = true;
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            // Waits at most 2000 ms for the killed process.
            process_.waitForFinished(2000);
        }
    }

    // The first entry is the program and the rest are its arguments; CaptureRightsGrantCommand
    // always yields four entries.
    void start(const QStringList& command) { process_.start(command.first(), command.mid(1)); }

private:
    void finished(int code, QProcess::ExitStatus status) {
        // The channels are merged, so this text holds both pkexec's and setcap's output.
        const QString said = QString::fromLocal8Bit(process_.readAll()).trimmed();
        // A zero exit counts as Granted only when the file now really carries the rights;
        // otherwise it is Failed, with a fixed text when the tools printed nothing.
        if (status != QProcess::NormalExit)
            finish(CaptureGrantResult::Failed, said);
        else if (code == 0 && FileHasCaptureCapabilities(outcome_.Executable))
            finish(CaptureGrantResult::Granted, said);
        else if (code == 0)
            finish(CaptureGrantResult::Failed,
                   said.isEmpty() ? QStringLiteral("setcap ended without error, but the file "
                                                   "carries no capture rights")
                                  : said);
        else if (code == kPkexecDismissed)
            finish(CaptureGrantResult::Dismissed, said);
        else if (code == kPkexecNotAuthorized)
            finish(CaptureGrantResult::NotAuthorized, said);
        else
            finish(CaptureGrantResult::Failed, said);
    }

    void finish(CaptureGrantResult result, const QString& detail) {
        if (answered_)
            return;
        // The flag lets done_ run once, even if both errorOccurred and finished arrive or the
        // destructor ran first.
        answered_ = true;
        outcome_.Result = result;
        outcome_.Detail = detail;
        done_(outcome_);
        // The job frees itself after returning to the event loop; until then the context also owns
        // it.
        deleteLater();
    }

    QProcess process_;
    CaptureGrantOutcome outcome_;
    std::function<void(const CaptureGrantOutcome&)> done_;
    bool answered_ = false;
};

} // namespace

QString RunningExecutable() {
    char buffer[PATH_MAX];
    // readlink adds no terminator, so only the n bytes it returns are used; a result of 0 or less
    // means failure.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    const QString path = QString::fromLocal8Bit(buffer, n);
    // The kernel marks a file that was replaced or removed since the start.
    if (path.endsWith(QLatin1String(" (deleted)")) || !QFileInfo(path).isFile())
        return {};
    return path;
}

bool FileHasCaptureCapabilities(const QString& path) {
    if (path.isEmpty())
        return false;
    cap_t caps = cap_get_file(QFile::encodeName(path).constData());
    if (!caps)
        return false;
    // libcap reports a file's effective bit as an effective set equal to
    // the permitted one.
    const bool has = HoldsBoth(caps, CAP_PERMITTED) && HoldsBoth(caps, CAP_EFFECTIVE);
    cap_free(caps);
    return has;
}

bool ProcessHasCaptureCapabilities() {
    cap_t caps = cap_get_proc();
    if (!caps)
        return false;
    // A running process needs the two only in its effective set.
    const bool has = HoldsBoth(caps, CAP_EFFECTIVE);
    cap_free(caps);
    return has;
}

bool ForgetPluginPaths(bool secure) {
    if (!secure)
        return false;
    bool removed = false;
    // Each variable that is set is removed; the result is true if at least one was.
    for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"}) {
        if (std::getenv(name)) {
            ::unsetenv(name);
            removed = true;
        }
    }
    return removed;
}

bool ForgetPluginPathsWhenPrivileged() {
    // The kernel sets AT_SECURE when the program was started with raised privileges, such as file
    // capabilities.
    return ForgetPluginPaths(::getauxval(AT_SECURE) != 0);
}

QString SetcapProgram() {
    // The system folders are searched first, so a setcap found earlier in PATH does not win.
    const QString found = QStandardPaths::findExecutable(
        QStringLiteral("setcap"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(QStringLiteral("setcap"));
}

QStringList CaptureRightsGrantCommand(const QString& executable, const QString& setcap,
                                      const QString& pkexec) {
    // For example {"/usr/bin/pkexec", "/usr/sbin/setcap", kCaptureCapabilities, "/opt/tarn/tarn"}.
    return {pkexec, setcap, QString::fromLatin1(kCaptureCapabilities), executable};
}

QString CaptureRightsShellCommand(const QString& executable) {
    // A path made only of these characters is used as it is. Any other path is put in single
    // quotes, and each quote inside it becomes '\'': "/opt/my tarn" gives '/opt/my tarn', and
    // "it's" gives 'it'\''s'.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+@%=:,-]+$"));
    QString path = executable;
    if (!plain.match(path).hasMatch()) {
        path.replace(QLatin1Char('\''), QLatin1String("'\\''"));
        path = QLatin1Char('\'') + path + QLatin1Char('\'');
    }
    return QStringLiteral("sudo setcap ") + QLatin1String(kCaptureCapabilities) + QLatin1Char(' ') +
           path;
}

QString DescribeCaptureGrant(const CaptureGrantOutcome& o) {
    // The terminal command is added to each failure message as a way around the dialog.
    const QString instead = QStringLiteral(" You can grant them in a terminal with \"") +
                            CaptureRightsShellCommand(o.Executable) + QStringLiteral("\".");
    // Detail is shown in parentheses, and only when the tools said something.
    const QString detail = o.Detail.isEmpty() ? QString() : QStringLiteral(" (") + o.Detail + ')';
    switch (o.Result) {
    case CaptureGrantResult::InEffect:
        return QStringLiteral("TARN already holds the capture rights.");
    case CaptureGrantResult::AlreadyGranted:
        return QStringLiteral("TARN already has the capture rights. You now need to reboot TARN. "
                              "If this message comes back, the file system that holds ") +
               o.Executable +
               QStringLiteral(" ignores capabilities (it may be mounted nosuid) or TARN runs in "
                              "a sandbox that drops them.");
    case CaptureGrantResult::Granted:
        return QStringLiteral("You now need to reboot TARN. The capture rights stay with ") +
               o.Executable +
               QStringLiteral(" until that file is replaced, also after the computer restarts.");
    case CaptureGrantResult::Dismissed:
        return QStringLiteral("Granting the capture rights was cancelled.") + instead;
    case CaptureGrantResult::NotAuthorized:
        return QStringLiteral("Granting the capture rights was not authorized") + detail +
               QLatin1Char('.') + instead;
    case CaptureGrantResult::ToolMissing:
        return QStringLiteral("Granting the capture rights needs pkexec and setcap (Debian "
                              "packages pkexec and libcap2-bin)") +
               detail + QLatin1Char('.') + instead;
    case CaptureGrantResult::Failed:
        // Executable is empty only when no file was given and RunningExecutable found none.
        if (o.Executable.isEmpty())
            return QStringLiteral("Granting the capture rights failed: the program's file was "
                                  "replaced or removed since TARN started. Start TARN again.");
        return QStringLiteral("Granting the capture rights to ") + o.Executable +
               QStringLiteral(" failed") + detail + QLatin1Char('.') + instead;
    }
    // Reached only for a value outside the enumerators listed above.
    return {};
}

void GrantCaptureRights(QObject* context, std::function<void(const CaptureGrantOutcome&)> done,
                        const QString& executable, const CaptureGrantTools& tools) {
    CaptureGrantOutcome outcome;
    // An empty argument means the running program's own file.
    outcome.Executable = executable.isEmpty() ? RunningExecutable() : executable;
    // The answer always comes from the event loop, also when nothing needs
    // asking, so callers see one order of events.
    auto answer = [context, done](CaptureGrantOutcome o) {
        QMetaObject::invokeMethod(
            context, [done, o] { done(o); }, Qt::QueuedConnection);
    };
    // Only the running program's own file can make this process hold the rights.
    const bool self = executable.isEmpty() || outcome.Executable == RunningExecutable();
    const bool processHas =
        tools.ProcessHasRights ? tools.ProcessHasRights() : ProcessHasCaptureCapabilities();
    // The checks run in this order: no file, rights already in effect, file already granted, tools
    // missing; only then is pkexec started.
    if (outcome.Executable.isEmpty()) {
        outcome.Result = CaptureGrantResult::Failed;
        return answer(outcome);
    }
    if (self && processHas) {
        outcome.Result = CaptureGrantResult::InEffect;
        return answer(outcome);
    }
    // The file has the rights but this process lacks them, either because it started before the
    // grant or because the file is another program.
    if (FileHasCaptureCapabilities(outcome.Executable)) {
        outcome.Result = CaptureGrantResult::AlreadyGranted;
        return answer(outcome);
    }
    const QString pkexec = tools.Pkexec.isEmpty()
                               ? QStandardPaths::findExecutable(QStringLiteral("pkexec"))
                               : tools.Pkexec;
    const QString setcap = tools.Setcap.isEmpty() ? SetcapProgram() : tools.Setcap;
    if (pkexec.isEmpty() || setcap.isEmpty()) {
        outcome.Result = CaptureGrantResult::ToolMissing;
        // When both tools are missing, the detail names pkexec.
        outcome.Detail = pkexec.isEmpty() ? QStringLiteral("pkexec is not installed")
                                          : QStringLiteral("setcap is not installed");
        return answer(outcome);
    }
    // The job belongs to context, and done moves into it; the job answers later from its process
    // signals.
    auto* job = new GrantJob(context, outcome, std::move(done));
    job->start(CaptureRightsGrantCommand(outcome.Executable, setcap, pkexec));
}

} // namespace tarn::platform
