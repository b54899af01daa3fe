#pragma once
// TMPinstaller: the map pack installer window. It installs the map packs
// onto a removable drive for a console or into a running PCSX2; the work
// runs in a background task (MapPackInstall.h) and every change of the
// window is made on the main thread. The window is created when it is
// opened and destroyed when it is closed, so every opening starts fresh
// (ShowMapPackInstaller). Main thread.

#include "emulator/MapPackInstall.h"
#include "gui/TarnWindow.h"

#include <QFuture>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tarn {

class TInstallerLink;

class TMPinstaller : public gui::TarnWindow {
    Q_OBJECT
public:
    explicit TMPinstaller(QWidget* parent = nullptr);
    ~TMPinstaller() override;

    // Controls.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;       // "Please select game"
    QComboBox* ComboBox2 = nullptr; // target game
    QLabel* Label3 = nullptr;       // "Select your flash drive below"
    QComboBox* ComboBox1 = nullptr; // removable drives
    QCheckBox* CheckBoxPCSX2 = nullptr;
    QFrame* PanelInProgress = nullptr;
    QLabel* LabelProgress = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button1 = nullptr; // "Install" / "Refresh"
    QPushButton* Button2 = nullptr; // "Restart"
    QPushButton* Button3 = nullptr; // "Refresh Devices"

    // Installer variables.
    QString TargetDrive;
    QString TargetGame;
    QFuture<void> InstallTask;
    bool Pcsx2Mode = false;
    bool RemovableDriveFound = false;

    // Handlers.
    void FormCreate();
    void FormClose();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void CheckBoxPCSX2Change();
    void ComboBox2Change();
    void MainSetup();
    void RefreshDeviceList();
    // Progress of the download (content length and bytes read) and of the
    // unzipper's item, and a failed installation, on the main thread.
    void NetHTTPRequest1ReceiveData(qint64 contentLength, qint64 readCount);
    void AbUnZipper1ArchiveItemProgress(int progress);
    void NetHTTPRequest1RequestError(const QString& error);
    // The ends of an installation.
    void FlashDriveInstalled();
    void Pcsx2Installed();
    void DownloadCorrupt();

    // How elevated programs are started and which folders count as program
    // files (tests replace them).
    static TMapPackPlatform& Platform();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void startInstall(std::function<void(TMapPackUi&)> work);
    void cancelInstall();

    std::shared_ptr<TInstallerLink> link_;
};

// The menu command "Map Pack Installer   ": creates the window unless it
// is open, shows it and brings it to the front.
TMPinstaller* ShowMapPackInstaller();

// Where the map packs come from: the main web host and the expected digest
// of usbmaps.zip, from the endpoint table. Start-up sets it; unset, the
// installer has no source and reports the downloads as failed.
void SetMapPackSource(std::function<TMapPackSource()> source);

} // namespace tarn
