#pragma once
// The two installations of the map pack installer, run in its background
// task (one at a time): onto a flash drive for a console, and into a running
// PCSX2. They talk to the window only through TMapPackUi, whose calls the
// window carries over to the main thread; the questions wait for the answer.
//
// Faults of the first design that are mended here: a download answered
// with a status other than 200 (or cut short, or refused) fails and is
// reported instead of being stored and followed by "All done!"; a failure of
// the flash-drive installation is reported instead of leaving the window
// busy without a word; an archive entry outside the target folder is
// refused; a cancelled installation stops at its next step (and touches the
// window no more) instead of running to its end, except once the emulator
// has been stopped: then it finishes configuring and starts it again.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace tarn {

// The flash-drive files, in download order.
const QStringList& RunFileNames();

// The window side of an installation (see the window for what each does).
class TMapPackUi {
public:
    virtual ~TMapPackUi() = default;
    virtual void ProgressText(const QString& text) = 0; // LabelProgress
    // Download progress: bytes read and the content length (> 0 only).
    virtual void DownloadProgress(qint64 contentLength, qint64 readCount) = 0;
    virtual void ItemProgress(int percent) = 0;         // the unzipper's, 0 to 100
    virtual bool AskYesNo(const QString& question) = 0; // waits for the answer
    virtual void Message(const QString& text) = 0;      // a message box
    virtual void FlashDriveDone() = 0;
    virtual void Pcsx2Done() = 0;
    virtual void DownloadCorrupt() = 0;
    // A failure that ends the installation, with its error text.
    virtual void Failed(const QString& error) = 0;
    // True once the user restarted the window (or closed it).
    virtual bool Cancelled() = 0;
};

struct TMapPackSource {
    QString BaseUrl;     // "http://" + the main web host
    QString ExpectedMd5; // of usbmaps.zip, upper-case hexadecimal
};

struct TMapPackPlatform {
    // Starting a program with administrator rights (pkexec).
    std::function<bool(const QString& program, const QStringList& args)> RunElevated;
    // Folders whose programs count as installed under "program files": the
    // emulator then keeps its data in its user folder. Empty: the
    // platform's (/usr, /opt, the Flatpak's /app, Program Files in Wine).
    QStringList ProgramFolders;
};

// The USB plugin's settings file for the disk image in dataDir (ending with
// "/"): 20 lines, CR LF, Windows-1252.
QByteArray UsbPluginIniBytes(const QString& dataDir);

// Sets the plugin line of PCSX2_ui.ini to "USB=USBqemu-wheel-0.8.1.dll": the
// first line containing "USB=" is replaced unless it is that line already;
// without such a line one is added in the section of the other plugin lines
// ([Filenames]). Every other byte of the file stays. False with `error` on
// failure; a missing file is left missing (true).
bool SetUsbPluginLine(const QString& uiIniPath, QString* error = nullptr);

// The flash-drive installation into drive/game/RUN.
void Ps2MpInstall(const QString& drive, const QString& game, const TMapPackSource& source,
                  TMapPackUi& ui);

// The PCSX2 installation.
void Pcsx2InstallMp(const TMapPackSource& source, const TMapPackPlatform& platform, TMapPackUi& ui);

} // namespace tarn
