/*
 * Finds the network adapter that a Kai configuration names and takes it over as the program's
 * adapter setting. KaiConfigFiles gathers candidate paths, from fixed locations and from the
 * arguments and working folder of a running kaiengine process, and keeps those that exist.
 * KaiAdapterOf reads one file's adapter value. ImportKaiAdapter tries the files in order, applies
 * the first adapter the capture library lists through the hooks, and writes advice to the chat
 * when the setting is still empty afterwards.
 */
#include "emulator/GetKaiAdapterU.h"

#include "emulator/TextFiles.h"
#include "platform/Processes.h"
#include "platform/ShellFolders.h"

#include <QDir>
#include <QFileInfo>

namespace tarn {
namespace {

const QString kNoAdapterText =
    QStringLiteral("You do not have your Network adapter selected. Go to Options then Client "
                   "Settings and select your Ethernet adapter.");
const QString kAdapterAdviceText =
    QStringLiteral(
        "If using PlayStation 2/3 console this should be your Ethernet adapter common "
        "names are realtek, controller, Ethernet and etc. If using PCSX2 you can type ") +
    QStringLiteral("\"/setup pcsx2\"") +
    QStringLiteral(" this would fetch the addapter you have set in dev9 configuration.");

const QString kKaiAdapterKey = QStringLiteral("kaiAdapter=");

// The adapter setting keeps at most 50 characters.
constexpr qsizetype kAdapterNameLength = 50;

} // namespace

QStringList KaiConfigFiles() {
    QStringList candidates{
        platform::GetSpecialFolder(platform::CSIDL_APPDATA) +
            QStringLiteral("/XLink Kai/kaiUserConfig.txt"),
        QDir::homePath() + QStringLiteral("/.xlink/kaiUserConfig.txt"),
    };
    if (const qint64 engine = platform::FindProcessId(QStringLiteral("kaiengine"))) {
        const QString cwd = platform::ProcessWorkingFolder(engine);
        const QStringList args = platform::ProcessArguments(engine);
        // Index 0 is the program itself. Both "--configfile path" and "--configfile=path" are
        // accepted; mid(13) skips the 13 characters of "--configfile=", so "--configfile=a.txt"
        // gives "a.txt".
        for (qsizetype i = 1; i < args.size(); ++i) {
            QString file;
            if (args.at(i) == QLatin1String("--configfile") && i + 1 < args.size())
                file = args.at(i + 1);
            else if (args.at(i).startsWith(QLatin1String("--configfile=")))
                file = args.at(i).mid(13);
            if (file.isEmpty())
                continue;
            // A relative path is taken relative to the engine's working folder, e.g. "cfg/k.txt"
            // with working folder "/srv/kai" becomes "/srv/kai/cfg/k.txt".
            if (QDir::isRelativePath(file) && !cwd.isEmpty())
                file = cwd + QLatin1Char('/') + file;
            candidates << file;
        }
        if (!cwd.isEmpty()) {
            candidates << cwd + QStringLiteral("/kaiengine.conf")
                       << cwd + QStringLiteral("/kaiUserConfig.txt");
        }
    }
    QStringList files;
    // Paths are cleaned before the duplicate check, so "a//b" and "a/b" count once; the order of
    // first appearance is kept.
    for (const QString& file : candidates) {
        const QString clean = QDir::cleanPath(file);
        if (QFileInfo(clean).isFile() && !files.contains(clean))
            files << clean;
    }
    return files;
}

QString KaiAdapterOf(const QString& configFile) {
    const std::optional<QStringList> lines = ReadTextLines(configFile);
    if (!lines)
        return {};
    for (const QString& line : *lines) {
        const qsizetype at = line.indexOf(kKaiAdapterKey);
        if (at < 0)
            continue;
        const QString value = line.mid(at + kKaiAdapterKey.size()).trimmed();
        // Only the first matching line counts: a value starting with '!' ends the search with an
        // empty result rather than looking at later lines.
        if (value.startsWith(QLatin1Char('!')))
            return {};
        return value;
    }
    return {};
}

void ImportKaiAdapter(const TEmulatorHooks& hooks) {
    const QStringList devices = hooks.adapterNames();
    for (const QString& file : KaiConfigFiles()) {
        const QString device = KaiAdapterOf(file);
        // A file naming a device the capture library does not list is skipped, so the next
        // candidate file gets its turn.
        if (device.isEmpty() || !devices.contains(device))
            continue;
        const QString name = device.left(kAdapterNameLength);
        if (hooks.SetAdapterName)
            hooks.SetAdapterName(name);
        if (hooks.ChangeAdapter)
            hooks.ChangeAdapter(name);
        // The index is looked up with the full device name, while the setting and the adapter
        // switch get the name cut to 50 characters.
        if (hooks.NICIndex) {
            const int index = hooks.NICIndex(device);
            if (index >= 0 && hooks.SelectAdapterEntry)
                hooks.SelectAdapterEntry(index);
        }
        if (hooks.SaveSettings)
            hooks.SaveSettings();
        break;
    }
    // Checked after the loop, so the advice also appears when no file matched and the setting was
    // empty before.
    if (hooks.adapterName().isEmpty()) {
        hooks.chat(kNoAdapterText);
        if (hooks.AddChatOutputLine)
            hooks.AddChatOutputLine(QStringLiteral(" "));
        hooks.chat(kAdapterAdviceText);
    }
}

} // namespace tarn
