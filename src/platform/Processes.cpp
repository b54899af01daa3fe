/*
 * Looks up and controls Linux processes through the proc filesystem, whose root is a parameter so
 * that another folder can stand in for /proc. FindProcessId matches a program name and its aliases
 * against each live process's exe link and command name. ProcessFilePath, ProcessArguments,
 * ProcessEnvironmentValue and ProcessWorkingFolder read one process's files. For a Wine loader,
 * ProcessFilePath turns the Windows path in the first argument into a Unix path through the
 * process's own Wine prefix. RunProgram spawns a command and always reaps the child, either
 * blocking or on a detached thread; WaitForProcessEnd polls for an end, and TerminateProcess sends
 * SIGKILL.
 */
#include "platform/Processes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <limits>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The calling process's environment, handed unchanged to posix_spawnp so a started program
// inherits it.
extern char** environ;

namespace tarn::platform {
namespace {

// Windows program names and the names of the same program's Linux builds.
struct NameAlias {
    // Compared with the upper-cased file name that ProcessNameAliases builds, so it must itself be
    // upper case to ever match.
    const char* windowsName; // upper case
    // Unused slots hold nullptr, which ProcessNameAliases skips; an alias can name at most three
    // Linux builds.
    const char* linuxNames[3];
};
constexpr NameAlias kAliases[] = {
    {"PCSX2.EXE", {"PCSX2", "PCSX2-QT", nullptr}},
};

// Target of a proc symbolic link such as exe or cwd; empty when the link cannot be read or is
// inaccessible.
QString readLink(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    QByteArray buffer(4096, Qt::Uninitialized);
    // readlink writes no terminating NUL, so only the first `length` bytes are used.
    const ssize_t length = ::readlink(native.constData(), buffer.data(), buffer.size());
    // A length that fills the whole 4096-byte buffer may be a truncated target, so it is treated
    // like a failure and gives an empty result.
    if (length <= 0 || length >= buffer.size())
        return {};
    QString target = QFile::decodeName(buffer.left(length));
    // A program file replaced or removed while it runs reads "<path> (deleted)".
    static const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

// The process's command name from its comm file, without the trailing newline; empty when the file
// cannot be opened.
QString readComm(const QString& dir) {
    QFile file(dir + QStringLiteral("/comm"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The kernel keeps at most 15 bytes and a newline.
    return QString::fromUtf8(file.read(64)).trimmed();
}

// An ended process that its parent has not collected yet (state Z or X in
// its stat line, after the command name in parentheses) is not running.
bool hasEnded(const QString& dir) {
    // A stat file that cannot be opened counts as not ended, so callers treat it as running or
    // rely on the folder being gone.
    QFile file(dir + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.read(1024);
    // The command name may itself contain ')' or blanks, so the last ')' is the one that closes
    // it. For "42 (a) b) Z 1" the last ')' is followed by " Z", and close + 2 points at 'Z'.
    const qsizetype close = stat.lastIndexOf(')');
    // A line cut off right after the name has no state byte and counts as not ended.
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

// A small file of the proc filesystem, read whole up to `limit` bytes.
QByteArray readProcFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most `limit` bytes; a longer file is cut at the limit, and a failed open gives an
    // empty array.
    return file.read(limit);
}

// NUL-separated fields of cmdline and environ.
QStringList splitNulFields(const QByteArray& bytes) {
    QStringList fields;
    // Each field is decoded with the local file-name encoding, the same one used to encode spawned
    // arguments.
    for (const QByteArray& field : bytes.split('\0'))
        fields << QFile::decodeName(field);
    // The kernel ends the last field with a NUL, so splitting leaves one trailing empty field,
    // which is dropped: "a\0b\0" gives ["a", "b"], and empty input gives an empty list.
    if (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    return fields;
}

QString procDir(const QString& procRoot, qint64 pid) {
    return procRoot + QLatin1Char('/') + QString::number(pid);
}

// Wine's loader programs: wine, wine64, wine-preloader, wine64-preloader.
bool isWineLoader(const QString& programPath) {
    // Only the part after the last '/' is compared, so any install folder of the loader matches.
    const QString name = programPath.mid(programPath.lastIndexOf(QLatin1Char('/')) + 1);
    return name == QLatin1String("wine") || name == QLatin1String("wine64") ||
           name == QLatin1String("wine-preloader") || name == QLatin1String("wine64-preloader");
}

// `relative` (parts separated by "/") below the existing folder `base`, each
// part matched exactly or else without regard to case; empty when a part
// is missing.
QString resolveWithoutCase(const QString& base, const QString& relative) {
    QString path = base;
    // Empty parts are skipped, so repeated or leading slashes such as "/Games//App.exe" walk just
    // "Games" and "App.exe".
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return {}; // a Windows path from a process is never taken outside its drive
        if (part == QLatin1String("."))
            continue;
        // The base may already end in '/' (a root such as "/"), so the separator is added only
        // when it is missing.
        const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        const QString exact = folder + part;
        // An exact name is tried first because it costs one stat, while a case-insensitive match
        // needs a full folder listing.
        if (QFileInfo::exists(exact)) {
            path = exact;
            continue;
        }
        const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
        // When several entries differ only in case, the first one in the listing wins.
        const auto match = std::find_if(entries.begin(), entries.end(), [&](const QString& e) {
            return e.compare(part, Qt::CaseInsensitive) == 0;
        });
        if (match == entries.end())
            return {};
        // The name is taken with its case on disk, so later parts are looked up below the real
        // folder.
        path = folder + *match;
    }
    return path;
}

// The Unix path of the Windows program a Wine process runs.
QString wineProgramPath(const QString& procRoot, qint64 pid) {
    // The command line of a Wine process starts with the Windows program's path, for example
    // "C:\Games\App.exe".
    const QStringList args = ProcessArguments(pid, procRoot);
    if (args.isEmpty())
        return {};
    QString windowsPath = args.first();
    // A first argument that is already a Unix path is used as it stands, resolved through its
    // links.
    if (windowsPath.startsWith(QLatin1Char('/')))
        return QFileInfo(windowsPath).canonicalFilePath();
    // Only drive-letter paths of the form "X:\..." or "X:/..." are mapped; UNC paths, relative
    // names and anything else give an empty result.
    if (windowsPath.size() < 3 || !windowsPath.at(0).isLetter() ||
        windowsPath.at(1) != QLatin1Char(':') ||
        (windowsPath.at(2) != QLatin1Char('\\') && windowsPath.at(2) != QLatin1Char('/')))
        return {};
    // The process's own environment is read, not ours, because the Wine prefix is chosen when the
    // program starts. An unset variable and an empty one both lead to the default "<HOME>/.wine".
    QString prefix = ProcessEnvironmentValue(pid, QStringLiteral("WINEPREFIX"), procRoot);
    if (prefix.isEmpty()) {
        QString home = ProcessEnvironmentValue(pid, QStringLiteral("HOME"), procRoot);
        if (home.isEmpty())
            home = QDir::homePath();
        prefix = home + QStringLiteral("/.wine");
    }
    // Wine names its drive links in lower case, such as dosdevices/c:, so "C:" becomes "c:".
    const QString drive = windowsPath.left(2).toLower();
    QString root = QFileInfo(prefix + QStringLiteral("/dosdevices/") + drive).canonicalFilePath();
    // Only drive C falls back to the prefix's drive_c folder when the dosdevices link is missing.
    if (root.isEmpty() && drive == QLatin1String("c:"))
        root = QFileInfo(prefix + QStringLiteral("/drive_c")).canonicalFilePath();
    if (root.isEmpty())
        return {};
    windowsPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // mid(2) drops the drive letter and colon, so "C:/Games/App.exe" is resolved as
    // "/Games/App.exe" below the drive's root.
    const QString path = resolveWithoutCase(root, windowsPath.mid(2));
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// Collects a child's exit so it does not linger as a zombie; waitpid is retried when a signal
// interrupts it, and any other failure gives -1.
int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

} // namespace

QStringList ProcessNameAliases(const QString& programFileName) {
    const QString upper = programFileName.toUpper();
    // The program's own upper-case name always comes first, whether or not an alias entry matches.
    QStringList names{upper};
    for (const NameAlias& alias : kAliases) {
        if (upper != QLatin1String(alias.windowsName))
            continue;
        for (const char* name : alias.linuxNames) {
            if (name != nullptr)
                names << QString::fromLatin1(name);
        }
    }
    return names;
}

// An empty name matches nothing and gives 0 without scanning.
qint64 FindProcessId(const QString& programFileName, const QString& procRoot) {
    if (programFileName.isEmpty())
        return 0;
    const QStringList names = ProcessNameAliases(programFileName);
    std::vector<qint64> pids;
    // Only folders whose names are positive numbers are process folders; entries such as "self" or
    // "sys" fail the number check.
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    // Ids are sorted ascending and `found` is overwritten at each match, so the highest matching
    // id is returned.
    std::sort(pids.begin(), pids.end());
    qint64 found = 0;
    for (const qint64 pid : pids) {
        const QString dir = procRoot + QLatin1Char('/') + QString::number(pid);
        // A process that has ended but has not been collected still has a folder and an exe link,
        // so it is skipped here.
        if (hasEnded(dir))
            continue;
        // For a kernel thread or another user's process the link cannot be read, so exe is empty
        // and only the command name can match.
        const QString exe = readLink(dir + QStringLiteral("/exe")).toUpper();
        const QString fileName = exe.mid(exe.lastIndexOf(QLatin1Char('/')) + 1);
        const QString comm = readComm(dir).toUpper();
        for (const QString& name : names) {
            // The last test lets a caller pass a whole upper-case program path, which is compared
            // with the full exe target.
            if ((!fileName.isEmpty() && fileName == name) || (!comm.isEmpty() && comm == name) ||
                (!exe.isEmpty() && exe == name)) {
                found = pid;
                // Leaves only the alias loop; scanning goes on with the next process.
                break;
            }
        }
    }
    return found;
}

QString ProcessFilePath(qint64 pid, const QString& procRoot) {
    if (pid <= 0)
        return {};
    // The exe link already has the " (deleted)" suffix removed by readLink.
    const QString program = readLink(procDir(procRoot, pid) + QStringLiteral("/exe"));
    // When the Windows program cannot be resolved, the result is empty rather than the loader's
    // path.
    if (!program.isEmpty() && isWineLoader(program))
        return wineProgramPath(procRoot, pid);
    return program;
}

QStringList ProcessArguments(qint64 pid, const QString& procRoot) {
    if (pid <= 0)
        return {};
    // Arguments longer than 256 KiB in total are cut at that size, so the last field may be
    // partial.
    return splitNulFields(
        readProcFile(procDir(procRoot, pid) + QStringLiteral("/cmdline"), 256 * 1024));
}

QString ProcessEnvironmentValue(qint64 pid, const QString& name, const QString& procRoot) {
    if (pid <= 0 || name.isEmpty())
        return {};
    // The "=" ends the prefix, so looking up "HOME" does not match "HOMEDIR=...". Names are
    // compared with case.
    const QString head = name + QLatin1Char('=');
    const QStringList entries = splitNulFields(
        readProcFile(procDir(procRoot, pid) + QStringLiteral("/environ"), 1024 * 1024));
    for (const QString& entry : entries) {
        // The first entry with the name wins if it appears more than once.
        if (entry.startsWith(head))
            return entry.mid(head.size());
    }
    return {};
}

QString ProcessWorkingFolder(qint64 pid, const QString& procRoot) {
    if (pid <= 0)
        return {};
    return readLink(procDir(procRoot, pid) + QStringLiteral("/cwd"));
}

bool RunProgram(const QString& commandLine, bool wait) {
    // Quotes group words and are removed, but nothing is expanded, so "a 'b c'" gives ["a", "b
    // c"].
    const QStringList parts = QProcess::splitCommand(commandLine);
    if (parts.isEmpty())
        return false;
    // The byte arrays must outlive the spawn call because argv points into their data.
    std::vector<QByteArray> args;
    args.reserve(parts.size());
    for (const QString& part : parts)
        args.push_back(QFile::encodeName(part));
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    // A group of its own: signalSet meant for our group do not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    // Group id 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    // An empty mask means the child starts with no signals blocked, whatever this thread blocks.
    posix_spawnattr_setsigmask(&attr, &signalSet);
    sigfillset(&signalSet);
    // Every signal gets its default handling in the child, so handlers and ignored signals of this
    // process are not carried over.
    posix_spawnattr_setsigdefault(&attr, &signalSet);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors 3 and up are closed in the child; with older C libraries this step is left out
    // and descriptors without close-on-exec stay open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    pid_t pid = 0;
    // The spawnp variant searches PATH when the first word contains no '/'.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    // The attribute and action objects are released on both paths, before the result is checked.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // A nonzero rc is an error number; a program that was not found fails here rather than after
    // the start.
    if (rc != 0)
        return false;
    if (wait)
        waitForChild(pid);
    else
        std::thread([pid] { waitForChild(pid); }).detach(); // reap it when it ends
    return true;
}

// A pid below 1 counts as ended at once.
bool WaitForProcessEnd(qint64 pid, int timeoutMs, const QString& procRoot) {
    if (pid <= 0)
        return true;
    const QString dir = procDir(procRoot, pid);
    // A QDeadlineTimer built from a negative number of milliseconds never expires, so a negative
    // timeout waits indefinitely.
    QDeadlineTimer deadline(timeoutMs);
    // The end is checked before the deadline, so a process that has ended gives true even when the
    // time is up. With timeoutMs 0 a running process gives false after one check.
    while (QFileInfo::exists(dir) && !hasEnded(dir)) {
        if (deadline.hasExpired())
            return false;
        // The state is checked every 5 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool TerminateProcess(qint64 pid) {
    // The upper bound keeps the cast to pid_t from wrapping a large id into a negative one, which
    // kill would read as a process group.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

} // namespace tarn::platform
