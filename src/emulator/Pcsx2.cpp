/*
 * Carries out the two PCSX2 chat commands. Each command first finds the running emulator with
 * LocatePcsx2 and then looks through its settings roots, picking plugin-era or Qt-build files with
 * DetectLayout. Adapter setup reads the adapter's name from those files and passes it to
 * applyAdapter, which uses it only when the capture library lists it. Combined Assault setup stops
 * the emulator, writes the cheat patch and the speed-hack values into every root that has an ini
 * folder, and then starts the emulator again. All feedback goes to hooks.chat, and nothing is kept
 * between calls.
 */
#include "emulator/Pcsx2.h"

#include "common/AnsiCodec.h"
#include "emulator/Pcsx2Locator.h"
#include "emulator/TextFiles.h"
#include "platform/IniEditor.h"
#include "platform/Processes.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace tarn {
namespace {

const QString kNotRunningText = QStringLiteral("Is PCSX2 running? We would not able to detect it.");
const QString kNoClrConfigText =
    QStringLiteral("Unable to fetch CLR DEV9 configurate you would need to manually configurate "
                   "PCSX2 and TARN to be set on the same adapter.");
const QString kNoEthLineText = QStringLiteral(
    "Fail to fetch PCSX2 configuration file. You would need to configure PCSX2 and TARN manually.");
const QString kNoDev9ghzConfigText =
    QStringLiteral("Unable to fetch Dev9ghz configurate you would need to manually configurate "
                   "PCSX2 and TARN to be set on the same adapter.");
const QString kDev9SuccessText = QStringLiteral(
    "Successfully set TARN to use the network adapter selected in your PCSX2 dev9 plugin.");
const QString kDev9ghzSuccessText = QStringLiteral(
    "Successfully set TARN to use the network adapter selected in your PCSX2 dev9Ghz plugin.");
const QString kApplyFailedText =
    QStringLiteral("Failed to set your network adapter set in your PCSX2 configuration. You "
                   "would need to do this manually");

// Extra lines about the network settings of the Qt builds.
const QString kEthDisabledText = QStringLiteral(
    "PCSX2's network adapter is switched off (Ethernet is not enabled in PCSX2's network "
    "settings). Enable it, or the game will not reach the LAN.");
const QString kSocketsText = QStringLiteral(
    "PCSX2 uses the Sockets network mode: games cannot be hosted that way. Choose PCAP Switched "
    "in PCSX2's network settings to host and join games through TARN.");
const QString kTapText = QStringLiteral(
    "PCSX2 uses a TAP device: TARN captures on that device, so it must exist and be up while "
    "you play.");
const QString kInterceptDhcpText = QStringLiteral(
    "PCSX2 answers the console's DHCP itself (Intercept DHCP is on), so the console never asks "
    "TARN for its address. Switch Intercept DHCP off in PCSX2's network settings.");

const QString kNoSettingsFolderText = QStringLiteral(
    "Unable to find PCSX2's settings (an \"inis\" folder beside PCSX2 or in its data folder). "
    "Start PCSX2 once so that it writes them, then try again.");

// Compared exactly, case included, with the text after "DEV9=". Any other plugin name is handled
// as dev9ghz.
const QString kPluginDev9 = QStringLiteral("CLR_DEV9.dll");
// Put in front of bare adapter identifiers so that they match the capture library's NPF device
// names.
const QString kDeviceNamePrefix = QStringLiteral("\\Device\\NPF_");

// Both files get the same bytes from CheatPatchBytes.
const char* const kCheatFileNames[] = {"64042DCB.pnach", "D7CFDCCF.pnach"};

// This is a substring match, not a key match. The result is nullopt both for an unreadable file
// and for a file with no matching line, so callers cannot tell the two apart.
std::optional<QString> firstLineContaining(const QString& path, const QString& part) {
    const std::optional<QStringList> lines = ReadTextLines(path);
    if (!lines)
        return std::nullopt;
    for (const QString& line : *lines) {
        if (line.contains(part))
            return line;
    }
    return std::nullopt;
}

// Makes `device` the capture adapter when the capture library lists it.
bool applyAdapter(const TEmulatorHooks& hooks, const QStringList& candidates,
                  const QString& successText) {
    // The device list is fetched once, and the candidates are tried in order; the first non-empty
    // one that the list holds wins. Each of the three setters is called only when it is set.
    const QStringList devices = hooks.adapterNames();
    for (const QString& device : candidates) {
        if (device.isEmpty() || !devices.contains(device))
            continue;
        if (hooks.ChangeAdapter)
            hooks.ChangeAdapter(device);
        if (hooks.SetAdapterName)
            hooks.SetAdapterName(device);
        if (hooks.SaveSettings)
            hooks.SaveSettings();
        hooks.chat(successText);
        return true;
    }
    // Sent when no candidate matched, which includes the case where every candidate is empty.
    hooks.chat(kApplyFailedText);
    return false;
}

// The plugin-era files: PCSX2_ui.ini names the network plugin, whose own
// file names the adapter.
void setupFromPluginFiles(const TEmulatorHooks& hooks, const QString& iniFolder) {
    const QString uiIni = iniFolder + QStringLiteral("PCSX2_ui.ini");
    if (!QFileInfo(uiIni).isFile())
        return;
    const std::optional<QString> dev9Line = firstLineContaining(uiIni, QStringLiteral("DEV9="));
    if (!dev9Line)
        return;
    // Takes everything after the first five characters, so "DEV9=CLR_DEV9.dll" gives
    // "CLR_DEV9.dll".
    const QString plugin = dev9Line->mid(5);
    if (plugin == kPluginDev9) {
        const QString clrIni = iniFolder + QStringLiteral("CLR_DEV9.ini");
        if (!QFileInfo(clrIni).isFile()) {
            hooks.chat(kNoClrConfigText);
            return;
        }
        const std::optional<QString> eth = firstLineContaining(clrIni, QStringLiteral("<Eth>"));
        if (!eth) {
            hooks.chat(kNoEthLineText);
            return;
        }
        // A tab, "<Eth>", the identifier and "</Eth>".
        const QString id = eth->size() > 12 ? eth->mid(6, eth->size() - 12) : QString();
        // For example, "\t<Eth>{1234}</Eth>" is 18 characters long, so mid(6, 6) gives "{1234}"
        // and the candidate is "\Device\NPF_{1234}". A line of 12 characters or fewer leaves the
        // id empty, and the candidate is then the prefix alone.
        applyAdapter(hooks, {kDeviceNamePrefix + id}, kDev9SuccessText);
        return;
    }
    const QString ghzIni = iniFolder + QStringLiteral("dev9ghz.ini");
    if (!QFileInfo(ghzIni).isFile()) {
        hooks.chat(kNoDev9ghzConfigText);
        return;
    }
    const std::optional<QStringList> lines = ReadTextLines(ghzIni);
    // A file with fewer than two lines is treated like a missing Eth line.
    if (!lines || lines->size() < 2) {
        hooks.chat(kNoEthLineText);
        return;
    }
    // "Eth=\Device\NPF_{...}": the device name from the first backslash on.
    // A line without one names a Linux interface ("Eth=eth0"): its value.
    const QString& line = lines->at(1);
    const qsizetype backslash = line.indexOf(QLatin1Char('\\'));
    QString device = line;
    if (backslash >= 0)
        device = line.mid(backslash);
    else if (const qsizetype eq = line.indexOf(QLatin1Char('=')); eq >= 0)
        device = line.mid(eq + 1).trimmed();
    // A line with neither a backslash nor "=" is passed on whole.
    applyAdapter(hooks, {device}, kDev9ghzSuccessText);
}

// Neither this function nor isTrue is the negation of the other. An empty or absent value is
// neither true nor false, so an unset key triggers no warning.
bool isFalse(const QString& value) {
    return value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
           value == QLatin1String("0");
}

bool isTrue(const QString& value) {
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           value == QLatin1String("1");
}

// PCSX2.ini of the Qt builds: [DEV9/Eth] EthDevice is the adapter (an
// interface name here; the GUID of an NPF device on Windows).
void setupFromPcsx2Ini(const TEmulatorHooks& hooks, const QString& ini) {
    const QString section = QStringLiteral("DEV9/Eth");
    const QString device = platform::ReadIniValue(ini, section, QStringLiteral("EthDevice"));
    // Both the raw value and the prefixed form are offered. A Linux name such as "eth0" matches as
    // it is, while a Windows GUID such as "{...}" matches as "\Device\NPF_{...}". An empty
    // EthDevice gives two empty candidates and so the failure text.
    applyAdapter(hooks, {device, device.isEmpty() ? QString() : kDeviceNamePrefix + device},
                 kDev9SuccessText);
    // These warnings are sent whatever the adapter outcome was, and each one adds its own chat
    // line.
    if (isFalse(platform::ReadIniValue(ini, section, QStringLiteral("EthEnable"))))
        hooks.chat(kEthDisabledText);
    const QString api = platform::ReadIniValue(ini, section, QStringLiteral("EthApi"));
    if (api.compare(QLatin1String("Sockets"), Qt::CaseInsensitive) == 0)
        hooks.chat(kSocketsText);
    else if (api.compare(QLatin1String("TAP"), Qt::CaseInsensitive) == 0)
        hooks.chat(kTapText);
    if (isTrue(platform::ReadIniValue(ini, section, QStringLiteral("InterceptDHCP"))))
        hooks.chat(kInterceptDhcpText);
}

// Returns an empty text on success. Otherwise it stops at the first file that fails, and any file
// replaced before that one stays replaced. QSaveFile swaps the file in only on commit, so a failed
// write leaves the previous file as it was.
QString writeCheatFiles(const QString& cheatsFolder) {
    if (!QDir().mkpath(cheatsFolder))
        return QStringLiteral("Unable to create the folder ") + cheatsFolder;
    const QByteArray bytes = CheatPatchBytes();
    for (const char* name : kCheatFileNames) {
        const QString path = cheatsFolder + QLatin1String(name);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return QStringLiteral("Unable to write ") + path + QStringLiteral(": ") +
                   file.errorString();
    }
    return {};
}

// The fields are wrapped as QLatin1String, so they must hold Latin-1 text. An empty section names
// the part of the file before its first section.
struct IniValue {
    const char* section;
    const char* key;
    const char* value;
};

// Stops at the first key that fails, and the keys written before it stay written.
QString writeValues(const QString& ini, std::initializer_list<IniValue> values) {
    for (const IniValue& v : values) {
        if (!platform::WriteIniValue(ini, QLatin1String(v.section), QLatin1String(v.key),
                                     QLatin1String(v.value)))
            return QStringLiteral("Unable to write ") + QLatin1String(v.key) +
                   QStringLiteral(" into ") + ini;
    }
    return {};
}

// If root is "/r/" and Cheats is "sub/../cheats", the result is "/r/cheats/". An absolute value is
// used as it stands. cleanPath drops the trailing slash, so one is added back. A relative value
// needs root to end with "/".
QString cheatsFolderOf(const QString& root, const QString& pcsx2Ini) {
    const QString configured =
        platform::ReadIniValue(pcsx2Ini, QStringLiteral("Folders"), QStringLiteral("Cheats"));
    if (configured.isEmpty())
        return root + QStringLiteral("cheats/");
    const QString folder = QDir::isAbsolutePath(configured) ? configured : root + configured;
    return QDir::cleanPath(folder) + QLatin1Char('/');
}

} // namespace

// Each line is converted to Windows-1252 and then ended with CR LF. The leading and trailing
// spaces inside the lines are written as they appear.
QByteArray CheatPatchBytes() {
    const QString lines[] = {
        QStringLiteral("gametitle=Socom - U.S. Navy SEALs - Combined Assault [SCUS 97545] (U)"),
        QStringLiteral("  //Fix by the SOCOM community, shared with TARN"),
        QStringLiteral("// Fix slow gameplay when looking at sun  "),
        QStringLiteral("patch=1,EE,0019f480,word,00000000"),
    };
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += AnsiFromString(line) + "\r\n";
    return bytes;
}

QString FindPcsx2Folder(const TEmulatorHooks& hooks) {
    const std::optional<TPcsx2Process> p = LocatePcsx2();
    if (!p) {
        hooks.chat(kNotRunningText);
        return {};
    }
    return p->Folder;
}

// Uses only the first root whose layout is detected, and returns after it even when setup from
// that root failed.
void Pcsx2SetupAdapter(const TEmulatorHooks& hooks) {
    const std::optional<TPcsx2Process> p = LocatePcsx2();
    if (!p) {
        hooks.chat(kNotRunningText);
        return;
    }
    // The first settings root that holds settings of either generation.
    for (const QString& root : p->SettingsRoots) {
        const QString inis = IniFolderOf(root);
        switch (DetectLayout(inis, p->QtBuild)) {
        case TPcsx2Layout::PluginEra:
            setupFromPluginFiles(hooks, inis);
            return;
        case TPcsx2Layout::Modern:
            setupFromPcsx2Ini(hooks, inis + QStringLiteral("PCSX2.ini"));
            return;
        case TPcsx2Layout::None:
            break;
        }
    }
    // No settings file at all: as for a missing PCSX2_ui.ini, nothing to say.
}

QString ApplyCaSettings(const QString& root, bool qtBuild) {
    const QString inis = IniFolderOf(root);
    // Only the Modern layout uses PCSX2.ini and the configured cheats folder. Both PluginEra and
    // None take the plugin-era path below.
    if (DetectLayout(inis, qtBuild) == TPcsx2Layout::Modern) {
        const QString ini = inis + QStringLiteral("PCSX2.ini");
        if (QString error = writeCheatFiles(cheatsFolderOf(root, ini)); !error.isEmpty())
            return error;
        // Qt builds are given "true" for the flags, while the plugin-era files below are given
        // "1".
        return writeValues(ini, {{"EmuCore/Speedhacks", "EECycleRate", "3"},
                                 {"EmuCore/Speedhacks", "EECycleSkip", "3"},
                                 {"EmuCore/CPU/Recompiler", "vuOverflow", "true"},
                                 {"EmuCore/CPU/Recompiler", "vuExtraOverflow", "true"},
                                 {"EmuCore/CPU/Recompiler", "vuSignOverflow", "true"},
                                 {"EmuCore", "EnableCheats", "true"}});
    }
    if (QString error = writeCheatFiles(root + QStringLiteral("cheats/")); !error.isEmpty())
        return error;
    if (QString error = writeValues(inis + QStringLiteral("PCSX2_vm.ini"),
                                    {{"EmuCore/Speedhacks", "EECycleRate", "3"},
                                     {"EmuCore/Speedhacks", "EECycleSkip", "3"},
                                     {"EmuCore/Speedhacks", "EnableCheats", "1"},
                                     {"EmuCore/Speedhacks", "VU.RoundMode", "3"},
                                     {"EmuCore/CPU/Recompiler", "vuOverflow", "1"},
                                     {"EmuCore/CPU/Recompiler", "vuExtraOverflow", "1"},
                                     {"EmuCore/CPU/Recompiler", "vuSignOverflow", "1"}});
        !error.isEmpty())
        return error;
    // The empty section puts EnableSpeedHacks before the first section of PCSX2_ui.ini.
    return writeValues(inis + QStringLiteral("PCSX2_ui.ini"), {{"", "EnableSpeedHacks", "1"}});
}

void Pcsx2ConfigureCa(const TEmulatorHooks& hooks) {
    const std::optional<TPcsx2Process> p = LocatePcsx2();
    if (!p) {
        hooks.chat(kNotRunningText);
        return;
    }
    // Only roots whose ini folder exists are kept. The check happens before the emulator is
    // stopped, so that it is not stopped for nothing.
    QStringList roots;
    for (const QString& root : p->SettingsRoots) {
        if (QFileInfo(IniFolderOf(root)).isDir())
            roots << root;
    }
    if (roots.isEmpty()) {
        // Nothing to write into: the emulator is left running.
        hooks.chat(kNoSettingsFolderText);
        return;
    }
    // Stopped abruptly, so that it cannot write its settings back over ours
    // on the way out.
    const bool restart = p->restartable();
    // When the process cannot be restarted, the settings are written while the emulator still
    // runs. The wait's result is ignored, so writing goes on even if the process has not yet
    // ended.
    if (restart) {
        platform::TerminateProcess(p->Pid);
        platform::WaitForProcessEnd(p->Pid, 5000);
    }
    // Every kept root is written, not just the first. An error in one root is sent to the chat and
    // does not stop the other roots.
    for (const QString& root : roots) {
        const QString error = ApplyCaSettings(root, p->QtBuild);
        if (!error.isEmpty())
            hooks.chat(error);
    }
    // The emulator is started again even when some of the writes failed.
    if (restart)
        platform::RunProgram(p->RestartCommand, false);
}

} // namespace tarn
