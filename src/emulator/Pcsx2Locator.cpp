/*
 * Finds a running emulator process by program name and describes it: its program file, how it was
 * packaged, a command line that starts it again, and the folders where its settings may live.
 * LocatePcsx2Process fills a TPcsx2Process in one pass. It reads the process's program file and
 * environment, then picks the kind by checking FLATPAK_ID, then APPIMAGE, then a .exe ending, and
 * otherwise treats it as native. From the kind it derives the restart command and the user data
 * root, and then collects the settings roots in order without duplicates. IniFolderOf and
 * DetectLayout are applied afterwards to one root to tell which generation of settings files it
 * holds.
 */
#include "emulator/Pcsx2Locator.h"

#include "platform/Processes.h"

#include <QDir>
#include <QFileInfo>

namespace tarn {
namespace {

// Appends a slash unless the text is empty or already ends in one. "/tmp/app" becomes "/tmp/app/",
// so the startsWith check below cannot match a sibling such as "/tmp/app2/x".
QString withSlash(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

// Keeps everything up to and including the last slash: "/opt/p/pcsx2-qt" gives "/opt/p/", and a
// path with no slash gives an empty string.
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// The emulator's home and configuration folder as its own environment had
// them (they may differ from ours), else ours.
QString homeOf(qint64 pid) {
    // An empty or relative value counts as unset, and this program's own home is used instead.
    const QString home = platform::ProcessEnvironmentValue(pid, QStringLiteral("HOME"));
    return QDir::isAbsolutePath(home) ? home : QDir::homePath();
}

// An absolute XDG_CONFIG_HOME of the emulator wins; otherwise the emulator's home plus "/.config"
// is used, so a HOME of /h gives /h/.config.
QString configHomeOf(qint64 pid) {
    QString config = platform::ProcessEnvironmentValue(pid, QStringLiteral("XDG_CONFIG_HOME"));
    if (!QDir::isAbsolutePath(config))
        config = homeOf(pid) + QStringLiteral("/.config");
    return config;
}

// Documents\PCSX2 of a Wine prefix: the first user's folder that has one,
// else the Documents folder of the first user.
QString wineDocumentsRoot(const QString& exePath) {
    // The prefix is the text before "/drive_c/", matched in any case.
    // "/h/.wine/drive_c/Games/x.exe" gives the users folder "/h/.wine/drive_c/users", and a path
    // without drive_c gives an empty root.
    const qsizetype at = exePath.indexOf(QStringLiteral("/drive_c/"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const QString users = exePath.left(at) + QStringLiteral("/drive_c/users");
    QString fallback;
    // User folders are tried in name order, so the result does not depend on listing order; the
    // shared "Public" folder is skipped.
    const QStringList names = QDir(users).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (name == QLatin1String("Public"))
            continue;
        // For each user, "Documents" is tried before "My Documents". An existing PCSX2 folder
        // under either returns at once, while the first documents folder met across all users is
        // kept as the fallback.
        for (const char* docs : {"Documents", "My Documents"}) {
            const QString folder =
                users + QLatin1Char('/') + name + QLatin1Char('/') + QLatin1String(docs);
            if (!QFileInfo(folder).isDir())
                continue;
            if (QFileInfo(folder + QStringLiteral("/PCSX2")).isDir())
                return folder + QStringLiteral("/PCSX2/");
            if (fallback.isEmpty())
                fallback = folder + QStringLiteral("/PCSX2/");
        }
    }
    // Empty when no user has a documents folder, which leaves UserDataRoot unknown.
    return fallback;
}

} // namespace

// Compared without regard to case, so a process found under kPcsx2AltExeName is never restartable.
bool TPcsx2Process::restartable() const {
    return FoundAs.compare(QLatin1String(kPcsx2ExeName), Qt::CaseInsensitive) == 0;
}

// Each embedded quote becomes three quotes and the whole is wrapped in quotes, so a path with
// spaces stays one argument: a"b gives "a"""b".
QString QuoteForCommandLine(const QString& path) {
    QString quoted = path;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::optional<TPcsx2Process> LocatePcsx2Process(const QString& programName) {
    // A pid of 0 means no process of that name was found.
    const qint64 pid = platform::FindProcessId(programName);
    if (pid == 0)
        return std::nullopt;
    TPcsx2Process p;
    p.Pid = pid;
    p.FoundAs = programName;
    p.ExePath = platform::ProcessFilePath(pid);
    // Without a readable program file nothing else can be derived, so the whole result is dropped.
    if (p.ExePath.isEmpty())
        return std::nullopt;
    // Replaced only for the AppImage kind, where the user started the image rather than the
    // program file inside its mount.
    p.ProgramPath = p.ExePath;
    // Only the file name pcsx2-qt, in any case, counts; DetectLayout uses this flag to prefer the
    // modern settings file.
    p.QtBuild = QFileInfo(p.ExePath).fileName().compare(QLatin1String("pcsx2-qt"),
                                                        Qt::CaseInsensitive) == 0;

    const QString flatpakId = platform::ProcessEnvironmentValue(pid, QStringLiteral("FLATPAK_ID"));
    const QString appImage = platform::ProcessEnvironmentValue(pid, QStringLiteral("APPIMAGE"));
    const QString appDir = platform::ProcessEnvironmentValue(pid, QStringLiteral("APPDIR"));
    // The order decides the kind. FLATPAK_ID wins over everything. An AppImage needs an absolute
    // APPIMAGE and, when APPDIR is set, a program file inside it. A .exe ending means Wine, and
    // anything else stays Native.
    if (!flatpakId.isEmpty()) {
        p.Kind = TPcsx2Kind::Flatpak;
        // The sandbox is started again by its app id, so the command does not depend on the
        // program path inside the sandbox.
        p.RestartCommand = QStringLiteral("flatpak run ") + QuoteForCommandLine(flatpakId);
        p.UserDataRoot = homeOf(pid) + QStringLiteral("/.var/app/") + flatpakId +
                         QStringLiteral("/config/PCSX2/");
    } else if (QDir::isAbsolutePath(appImage) &&
               (appDir.isEmpty() || p.ExePath.startsWith(withSlash(appDir)))) {
        p.Kind = TPcsx2Kind::AppImage;
        p.ProgramPath = appImage;
        p.RestartCommand = QuoteForCommandLine(appImage);
        p.UserDataRoot = configHomeOf(pid) + QStringLiteral("/PCSX2/");
    } else if (p.ExePath.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
        p.Kind = TPcsx2Kind::Wine;
        // With a WINEPREFIX, the command is wrapped in env so the restarted program uses the same
        // prefix: prefix /p gives env "WINEPREFIX=/p" wine "<exe>".
        const QString prefix = platform::ProcessEnvironmentValue(pid, QStringLiteral("WINEPREFIX"));
        p.RestartCommand = QStringLiteral("wine ") + QuoteForCommandLine(p.ExePath);
        if (!prefix.isEmpty())
            p.RestartCommand = QStringLiteral("env ") +
                               QuoteForCommandLine(QStringLiteral("WINEPREFIX=") + prefix) +
                               QLatin1Char(' ') + p.RestartCommand;
        p.UserDataRoot = wineDocumentsRoot(p.ExePath);
    } else {
        p.RestartCommand = QuoteForCommandLine(p.ExePath);
        p.UserDataRoot = configHomeOf(pid) + QStringLiteral("/PCSX2/");
    }
    // The folder of what the user started: for an AppImage, the folder holding the image, not its
    // mount.
    p.Folder = folderOf(p.ProgramPath);

    // Adds a root only once and in call order; an empty root, such as an unknown Wine user data
    // root, is skipped.
    auto addRoot = [&p](const QString& root) {
        if (!root.isEmpty() && !p.SettingsRoots.contains(root))
            p.SettingsRoots << root;
    };
    if (p.Kind != TPcsx2Kind::Flatpak) // the sandbox's program folder is not ours to see
        addRoot(p.Folder);
    if (p.Kind == TPcsx2Kind::AppImage)
        addRoot(p.Folder + QStringLiteral("PCSX2/"));
    // The user data root always comes last in the list, after the folders beside the program.
    addRoot(p.UserDataRoot);
    return p;
}

std::optional<TPcsx2Process> LocatePcsx2() {
    // The second program name is tried only when no usable process is found under the first.
    if (auto p = LocatePcsx2Process(QLatin1String(kPcsx2ExeName)))
        return p;
    return LocatePcsx2Process(QLatin1String(kPcsx2AltExeName));
}

QString IniFolderOf(const QString& root) {
    // root is expected to end with a slash, as every SettingsRoots entry does.
    return root + QStringLiteral("inis/");
}

// Both generations may share a folder. With PCSX2.ini and PCSX2_vm.ini present, a Qt build gives
// Modern and any other build gives PluginEra. PCSX2.ini alone gives Modern, and none of the three
// files gives None.
TPcsx2Layout DetectLayout(const QString& iniFolder, bool qtBuild) {
    const bool modern = QFileInfo(iniFolder + QStringLiteral("PCSX2.ini")).isFile();
    const bool pluginEra = QFileInfo(iniFolder + QStringLiteral("PCSX2_ui.ini")).isFile() ||
                           QFileInfo(iniFolder + QStringLiteral("PCSX2_vm.ini")).isFile();
    if (modern && (!pluginEra || qtBuild))
        return TPcsx2Layout::Modern;
    if (pluginEra)
        return TPcsx2Layout::PluginEra;
    return TPcsx2Layout::None;
}

} // namespace tarn
