#pragma once
// The running PCSX2: which process it is, how it was started (so that it can
// be started again the same way) and the folders where it may keep its
// settings. Builds on the platform's process look-up.
//
// Ways it runs here:
// - Native: a Linux build (pcsx2-qt, pcsx2, PCSX2), installed or unpacked.
// - AppImage: pcsx2-qt from the image's mount; the program the user started
//   is the .AppImage file the environment variable APPIMAGE names.
// - Flatpak: pcsx2-qt inside the sandbox (FLATPAK_ID net.pcsx2.PCSX2),
//   started again with "flatpak run".
// - Wine: a Windows build (pcsx2.exe, or the renamed "RERUV Er IV.exe"),
//   whose program file is the mapped Windows path.
//
// Settings roots (each the folder that holds "inis"), in the order they are
// tried: the program's folder (portable installs and the Windows layout),
// "PCSX2/" beside an AppImage (its portable mode), then the user data root:
// $XDG_CONFIG_HOME/PCSX2 (default ~/.config/PCSX2, as the emulator's own
// environment has them), the Flatpak's ~/.var/app/net.pcsx2.PCSX2/config/
// PCSX2, or for Wine the prefix's Documents\PCSX2.

#include <QString>
#include <QStringList>

#include <optional>

namespace tarn {

// Program file names of the emulator.
inline constexpr char kPcsx2ExeName[] = "pcsx2.exe";          // 9 characters
inline constexpr char kPcsx2AltExeName[] = "RERUV Er IV.exe"; // 15 characters

enum class TPcsx2Kind { Native, AppImage, Flatpak, Wine };

struct TPcsx2Process {
    qint64 Pid = 0;
    QString FoundAs;     // the program name that found it (kPcsx2ExeName, ...)
    QString ExePath;     // the process's program file
    QString ProgramPath; // what the user started (the AppImage for an AppImage)
    QString Folder;      // folder of ProgramPath, ending with "/"
    TPcsx2Kind Kind = TPcsx2Kind::Native;
    bool QtBuild = false;      // the program file is pcsx2-qt
    QString RestartCommand;    // command line that starts it again
    QString UserDataRoot;      // ending with "/"; empty when unknown
    QStringList SettingsRoots; // candidates, each ending with "/", in order

    // True for the emulator found as kPcsx2ExeName: only that one is stopped
    // and started again.
    bool restartable() const;
};

// The last running process of that program name, described; nullopt when
// none runs or its program file cannot be read.
std::optional<TPcsx2Process> LocatePcsx2Process(const QString& programName);

// kPcsx2ExeName, else kPcsx2AltExeName.
std::optional<TPcsx2Process> LocatePcsx2();

// The ini folder of a settings root: root + "inis/".
QString IniFolderOf(const QString& root);

// Which generation of settings files an ini folder holds.
enum class TPcsx2Layout {
    None,      // neither
    PluginEra, // PCSX2_ui.ini / PCSX2_vm.ini of the 1.x builds with plugins
    Modern,    // PCSX2.ini of the Qt builds (1.7 Qt and 2.x)
};
// PCSX2.ini wins when no plugin-era file is there, or when the running
// program is a Qt build (which reads no plugin-era file, so those are left
// over from an older version).
TPcsx2Layout DetectLayout(const QString& iniFolder, bool qtBuild);

// A path quoted for a command line (QProcess::splitCommand rules).
QString QuoteForCommandLine(const QString& path);

} // namespace tarn
