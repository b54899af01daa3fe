/*
 * Installs map pack files either onto a drive for a console or into a running emulator's data
 * folder. Ps2MpInstall downloads each name of RunFileNames into the game's RUN folder on the
 * drive. Pcsx2InstallMp locates the running emulator, picks its data and ini folders, makes sure a
 * digest-checked archive is present, extracts the disk image and plugin, stops the emulator, sets
 * up the USB plugin through UsbPluginIniBytes and SetUsbPluginLine unless the layout is modern,
 * removes the archive and restarts the emulator. All questions, progress and cancellation go
 * through TMapPackUi.
 */
#include "emulator/MapPackInstall.h"

#include "common/AnsiCodec.h"
#include "emulator/HttpDownload.h"
#include "emulator/Pcsx2Locator.h"
#include "emulator/ZipExtract.h"
#include "platform/IniEditor.h"
#include "platform/Processes.h"
#include "platform/ShellFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace tarn {
namespace {

const QString kNoEmulatorText = QStringLiteral(
    "Is PCSX2 running? If you wish to install the map packs for PCSX2 please start PCSX2 and try "
    "again. If want you to install the map packs for PS2/PS3 uncheck the Using PCSX2 box.");
const QString kOverwriteQuestion =
    QStringLiteral("Tarn detected you already have usb plugin configuration file, but was not "
                   "able to parse it would you like Tarn to overwrite your configuration file "
                   "with USB plugin setup and config for the map packs?") +
    QLatin1Char('\n') +
    QStringLiteral(" Note if using Usb Headset you would need to reconfig the usb plugin for usb "
                   "headset.");
const QString kManualConfigText = QStringLiteral(
    "You can manually config usb plugin for map packs. Go to Pcsx2 app and look for config menu "
    "then USB > Usb Plugin Settings. Once there select device port to msd and and device api to "
    "same port you selected with device port, but select cstdio. Then click config butotn and "
    "look for usbmaps.ima it should be in PCSX2 main directory.");
const QString kElevateQuestion = QStringLiteral(
    "Detected Pcsx2 is in program folder. Tarn would need admin primission to copy usb plugin "
    "file in Pcsx2 plug in file located in Program Files/Pcsx2. If you click Yes button Tarn "
    "request admin primission and attemp to copy plug in in the correct place if you click no "
    "you can manually copy the file.");
const QString kManualCopyText = QStringLiteral(
    "You can copy the UsbQemu plugin to Pcsx2 folder located in side Program Files. Note must "
    "copy in side plugings folder. The plugin file should be located in My Documents in side "
    "PCSX2 folder.");

const QString kArchiveName = QStringLiteral("usbmaps.zip");
const QString kImageName = QStringLiteral("usbmaps.ima");
const QString kPluginName = QStringLiteral("USBqemu-wheel-0.8.1.dll");
const QString kPluginLine = QStringLiteral("USB=USBqemu-wheel-0.8.1.dll");

// Plugin lines of PCSX2_ui.ini; the USB line joins their section.
const char* const kPluginKeys[] = {"GS", "PAD", "SPU2", "CDVD", "DEV9", "FW", "BIOS"};

// Used only when the platform supplies no ProgramFolders of its own: the system program files
// folder and two fixed roots.
QStringList defaultProgramFolders() {
    return {platform::GetSpecialFolder(platform::CSIDL_PROGRAM_FILES), QStringLiteral("/opt"),
            QStringLiteral("/app")};
}

// True when folder lies strictly below one of the roots; the appended slash keeps "/optional/x"
// from matching the root "/opt".
bool isUnderProgramFiles(const QString& folder, const TMapPackPlatform& platform) {
    const QStringList roots =
        platform.ProgramFolders.isEmpty() ? defaultProgramFolders() : platform.ProgramFolders;
    for (const QString& root : roots) {
        if (!root.isEmpty() && folder.startsWith(QDir::cleanPath(root) + QLatin1Char('/')))
            return true;
    }
    // A Windows build under Wine, installed into the prefix's Program Files.
    return folder.contains(QStringLiteral("/drive_c/Program Files"), Qt::CaseInsensitive);
}

// Base B, game G and name N give "B/G/RUN/N".
QString runFileUrl(const TMapPackSource& source, const QString& game, const QString& name) {
    return source.BaseUrl + QLatin1Char('/') + game + QStringLiteral("/RUN/") + name;
}

TDownloadOptions downloadOptions(TMapPackUi& ui) {
    TDownloadOptions options;
    // Progress is forwarded only when the length is known, and DownloadProgress takes the total
    // before the bytes received.
    options.Progress = [&ui](qint64 received, qint64 total) {
        if (total > 0)
            ui.DownloadProgress(total, received);
    };
    // The lambdas hold a reference to ui, so the options must not outlive it.
    options.Cancelled = [&ui] { return ui.Cancelled(); };
    return options;
}

// Writes through a temporary file that replaces path only on commit, so a failed write leaves the
// old file as it was.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Unable to write %1: %2").arg(path, file.errorString());
    return false;
}

bool moveFile(const QString& from, const QString& to, QString* error) {
    // rename fails across file systems; the fallback copies and then deletes the source, and fails
    // if either step does.
    if (QFile::rename(from, to))
        return true;
    // Across file systems: copy, then remove the original.
    if (QFile::copy(from, to) && QFile::remove(from))
        return true;
    if (error)
        *error = QStringLiteral("Unable to move %1 to %2").arg(from, to);
    return false;
}

// Steps 10 to 12: the USB plugin's settings, the plugin file and the
// emulator's plugin line. An error is returned, not reported: the emulator
// is started again first.
QString configureUsbPlugin(const TPcsx2Process& emulator, const QString& dataDir,
                           const QString& iniFolder, bool underProgramFiles,
                           const TMapPackPlatform& platform, TMapPackUi& ui) {
    QString error;
    const QString usbIni = dataDir + iniFolder + QStringLiteral("/USBqemu-wheel.ini");
    bool write = true;
    // When the USB settings file exists and the user declines, it is left as it is and manual
    // instructions are shown; otherwise it is written afresh.
    if (QFileInfo::exists(usbIni) && !ui.AskYesNo(kOverwriteQuestion)) {
        ui.Message(kManualConfigText);
        write = false;
    }
    if (write) {
        if (!QDir().mkpath(dataDir + iniFolder))
            return QStringLiteral("Unable to create the folder %1").arg(dataDir + iniFolder);
        if (!writeWhole(usbIni, UsbPluginIniBytes(dataDir), &error))
            return error;
    }

    const QString plugin = dataDir + kPluginName;
    // Outside the program folders the plugin is moved into dataDir/plugins unless one is already
    // there.
    if (!underProgramFiles) {
        const QString target = dataDir + QStringLiteral("plugins/") + kPluginName;
        if (!QFileInfo::exists(target)) {
            if (!QDir().mkpath(dataDir + QStringLiteral("plugins")))
                return QStringLiteral("Unable to create the folder %1plugins").arg(dataDir);
            if (!moveFile(plugin, target, &error))
                return error;
        }
    } else if (ui.AskYesNo(kElevateQuestion)) {
        // Under the program folders the move is handed to RunElevated as "mv" into the
        // executable's Plugins folder; without RunElevated nothing is moved.
        const QString exeFolder = QFileInfo(emulator.ExePath).absolutePath() + QLatin1Char('/');
        if (platform.RunElevated)
            platform.RunElevated(QStringLiteral("mv"),
                                 {plugin, exeFolder + QStringLiteral("Plugins/")});
    } else {
        ui.Message(kManualCopyText);
    }

    // The plugin line is set even when the user declined rewriting the USB settings; a missing ui
    // ini counts as success in SetUsbPluginLine.
    const QString uiIni = dataDir + iniFolder + QStringLiteral("/PCSX2_ui.ini");
    if (!SetUsbPluginLine(uiIni, &error))
        return error;
    return {};
}

} // namespace

// The fixed list of run files in download order; Ps2MpInstall fetches each into the RUN folder.
const QStringList& RunFileNames() {
    static const QStringList names{QStringLiteral("3FA521AB.ZAR"), QStringLiteral("7FB5EC81.ZAR"),
                                   QStringLiteral("78AC526F.ZAR"), QStringLiteral("285A12D6.ZAR"),
                                   QStringLiteral("490849B5.ZAR"), QStringLiteral("AE65077E.ZAR"),
                                   QStringLiteral("B2BE6EAB.ZAR"), QStringLiteral("D9181507.ZAR"),
                                   QStringLiteral("DAC5DD46.ZAR"), QStringLiteral("E5B66869.ZAR"),
                                   QStringLiteral("E5221E18.ZAR")};
    return names;
}

// Each line is converted with AnsiFromString and ended with CR LF. dataDir is joined without a
// separator, so it must end with '/': dataDir "D/" gives "Path=D/usbmaps.ima".
QByteArray UsbPluginIniBytes(const QString& dataDir) {
    const QString lines[] = {
        QStringLiteral("[Interface]"),    QStringLiteral("Logging=0"),
        QStringLiteral("[devices]"),      QStringLiteral("DFP Passthrough=0"),
        QStringLiteral("port_0=msd"),     QStringLiteral("port_1=headset"),
        QStringLiteral("wheel_type_0=0"), QStringLiteral("wheel_type_1=0"),
        QStringLiteral("[pad 0]"),        QStringLiteral("device_api=dinput"),
        QStringLiteral("[msd 1]"),        QStringLiteral("device_api=cstdio"),
        QStringLiteral("[pad 1]"),        QStringLiteral("device_api=dinput"),
        QStringLiteral("[msd cstdio 0]"), QStringLiteral("Path=") + dataDir + kImageName,
        QStringLiteral("[msd 0]"),        QStringLiteral("device_api=cstdio"),
        QStringLiteral("[headset 1]"),    QStringLiteral("device_api=wasapi"),
    };
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += AnsiFromString(line) + "\r\n";
    return bytes;
}

bool SetUsbPluginLine(const QString& uiIniPath, QString* error) {
    QFile file(uiIniPath);
    // No ui ini to edit is treated as success.
    if (!file.exists())
        return true;
    // Files over 16 MiB are refused the same way as unreadable ones.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024) {
        if (error)
            *error = QStringLiteral("Unable to read %1").arg(uiIniPath);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // The first line containing "USB=", with its line end left alone.
    qsizetype start = 0;
    // Lines are walked by hand so the original line ends survive: end stops before an optional
    // '\r' and next points past the '\n'. In "A=1\r\nUSB=x\r\n" the second line spans only
    // "USB=x".
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        if (end > start && bytes.at(end - 1) == '\r')
            --end;
        const QByteArray line = bytes.mid(start, end - start);
        if (line.contains("USB=")) {
            if (line == kPluginLine.toLatin1())
                return true; // already right: not rewritten
            // Only the matched line's bytes are swapped; everything before start and from end on,
            // including its line end, is copied unchanged.
            return writeWhole(uiIniPath,
                              bytes.left(start) + kPluginLine.toLatin1() + bytes.mid(end), error);
        }
        start = next;
    }
    // No USB line: add one to the section of the other plugin lines.
    QString section = QStringLiteral("Filenames");
    // current tracks the latest section header; section stays Filenames when no plugin key line is
    // found.
    QString current;
    bool found = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[') && line.contains(']')) {
            current = QString::fromUtf8(line.mid(1, line.indexOf(']') - 1).trimmed());
            continue;
        }
        for (const char* key : kPluginKeys) {
            const QByteArray head = QByteArray(key) + '=';
            // A key counts when followed by '=' or a space, e.g. "GS=x.dll" or "GS = x.dll", but
            // not "GSX=x.dll".
            if (line.startsWith(head) || line.startsWith(QByteArray(key) + ' ')) {
                section = current;
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    // mid(4) drops "USB=", so the value written under key USB is just the plugin file name.
    if (!platform::WriteIniValue(uiIniPath, section, QStringLiteral("USB"), kPluginLine.mid(4))) {
        if (error)
            *error = QStringLiteral("Unable to write %1").arg(uiIniPath);
        return false;
    }
    return true;
}

void Ps2MpInstall(const QString& drive, const QString& game, const TMapPackSource& source,
                  TMapPackUi& ui) {
    // An empty or non-folder drive fails at once, before any folder is created.
    if (drive.isEmpty() || !QFileInfo(drive).isDir()) {
        ui.Failed(QStringLiteral("The drive %1 cannot be opened").arg(drive));
        return;
    }
    const QString runFolder = QDir(drive).filePath(game + QStringLiteral("/RUN"));
    if (!QDir().mkpath(runFolder)) {
        ui.Failed(QStringLiteral("Unable to create the folder %1").arg(runFolder));
        return;
    }
    const QStringList& names = RunFileNames();
    // k counts from 1 for the "file k out of n" text; the first cancel or failed download stops
    // the rest, and files already fetched stay.
    for (int k = 1; k <= names.size(); ++k) {
        if (ui.Cancelled())
            return;
        const QString& name = names.at(k - 1);
        ui.ProgressText(
            QStringLiteral("Working on file %1 out of %2 files").arg(k).arg(names.size()));
        const TDownloadResult r =
            DownloadToFile(QUrl(runFileUrl(source, game, name)),
                           runFolder + QLatin1Char('/') + name, downloadOptions(ui));
        // Cancellation returns silently, with neither Failed nor FlashDriveDone.
        if (r.Cancelled)
            return;
        if (!r.Ok) {
            ui.Failed(r.Error);
            return;
        }
    }
    ui.FlashDriveDone();
}

void Pcsx2InstallMp(const TMapPackSource& source, const TMapPackPlatform& platform,
                    TMapPackUi& ui) {
    // 1, 2: the running emulator.
    const std::optional<TPcsx2Process> emulator = LocatePcsx2();
    // Without a running emulator only a message is shown; nothing is created or downloaded.
    if (!emulator) {
        ui.Message(kNoEmulatorText);
        return;
    }
    // 3, 4: its data folder and ini folder.
    QString dataDir = emulator->Folder;
    const bool underProgramFiles = isUnderProgramFiles(dataDir, platform);
    // For a program-folder install the data goes to the emulator's user data root or, when that is
    // empty, to a PCSX2 folder under the documents folder.
    if (underProgramFiles) {
        dataDir = emulator->UserDataRoot;
        if (dataDir.isEmpty())
            dataDir =
                platform::GetSpecialFolder(platform::CSIDL_PERSONAL) + QStringLiteral("/PCSX2/");
    }
    // The versioned ini folder is used when it exists, otherwise the plain one.
    const QString iniFolder = QFileInfo(dataDir + QStringLiteral("inis_1.4.0")).isDir()
                                  ? QStringLiteral("inis_1.4.0")
                                  : QStringLiteral("inis");
    if (!QDir().mkpath(dataDir)) {
        ui.Failed(QStringLiteral("Unable to create the folder %1").arg(dataDir));
        return;
    }

    // 5, 6: the archive, kept from an earlier run or downloaded, checked by
    // its digest; a wrong one is downloaded once more.
    const QString zip = dataDir + kArchiveName;
    const QString expected = source.ExpectedMd5.trimmed().toUpper();
    // Runs at most twice. Pass 1 checks a kept archive, deleting it on mismatch, or downloads when
    // none exists; pass 2 always downloads. So a kept bad archive gets one download, a rejected
    // first download gets a second, and two failed checks end in DownloadCorrupt.
    for (int check = 1;; ++check) {
        if (ui.Cancelled())
            return;
        bool matches = false;
        if (check == 1 && QFileInfo::exists(zip)) {
            ui.ProgressText(QStringLiteral("Checking File..."));
            matches = FileMd5(zip) == expected;
            if (!matches)
                QFile::remove(zip);
        } else {
            ui.ProgressText(QStringLiteral("Downloading..."));
            TDownloadOptions options = downloadOptions(ui);
            // The digest is compared before commit, so a mismatching body never replaces zip;
            // Rejected then counts as a failed check, not an error.
            options.Accept = [&expected](const QString& md5) { return md5 == expected; };
            const TDownloadResult r = DownloadToFile(
                QUrl(source.BaseUrl + QStringLiteral("/PCSX2/") + kArchiveName), zip, options);
            if (r.Cancelled)
                return;
            if (!r.Ok && !r.Rejected) {
                ui.Failed(r.Error);
                return;
            }
            ui.ProgressText(QStringLiteral("Checking File..."));
            matches = r.Ok;
        }
        if (matches)
            break;
        if (check == 2) {
            ui.DownloadCorrupt();
            return;
        }
    }

    // 7, 8: the disk image and the plugin, unless both are there already.
    if (ui.Cancelled())
        return;
    // Extraction is skipped only when both the image and the plugin already exist in dataDir.
    if (!QFileInfo::exists(dataDir + kImageName) || !QFileInfo::exists(dataDir + kPluginName)) {
        ui.ProgressText(QStringLiteral("Extracting files."));
        TExtractOptions options;
        options.ItemProgress = [&ui](int percent) { ui.ItemProgress(percent); };
        options.Cancelled = [&ui] { return ui.Cancelled(); };
        const TExtractResult r = ExtractZip(zip, dataDir, options);
        if (r.Cancelled)
            return;
        if (!r.Ok) {
            ui.Failed(r.Error);
            return;
        }
    }

    // 9: from here on the installation runs to its end, so that the
    // emulator is never left stopped.
    if (ui.Cancelled())
        return;
    ui.ProgressText(QStringLiteral("Exiting PCSX2"));
    // Waits up to 5000 ms for the emulator to end before its files are changed.
    platform::TerminateProcess(emulator->Pid);
    platform::WaitForProcessEnd(emulator->Pid, 5000);

    // 10 to 12.
    ui.ProgressText(QStringLiteral("Configuring PCSX2"));
    QString error;
    // The ini folder and the QtBuild flag decide between a message about attaching the image by
    // hand and the plugin setup.
    if (DetectLayout(dataDir + iniFolder + QLatin1Char('/'), emulator->QtBuild) ==
        TPcsx2Layout::Modern) {
        // The Qt builds have USB built in and load no plugin.
        ui.Message(QStringLiteral("This PCSX2 has no USB plugin, so TARN did not set one up. The "
                                  "map pack disk image is %1: attach it as a USB mass storage "
                                  "device in PCSX2's USB settings if your version offers one.")
                       .arg(dataDir + kImageName));
    } else {
        // An error is only held here and reported after the restart, so a failed setup still
        // leaves the emulator running again.
        error = configureUsbPlugin(*emulator, dataDir, iniFolder, underProgramFiles, platform, ui);
    }

    // 13, 14.
    ui.ProgressText(QStringLiteral("Cleaning up"));
    // The archive is removed even when setup failed, so a later run fetches it again.
    QFile::remove(zip);
    ui.ProgressText(QStringLiteral("Starting PCSX2.exe"));
    platform::RunProgram(emulator->RestartCommand, false);

    // 15.
    if (!error.isEmpty())
        ui.Failed(error);
    else
        ui.Pcsx2Done();
}

} // namespace tarn
