/*
 * Implements the map pack installer window and its link to the background installation. The window
 * builds its widgets and enters the main setup state. Install runs either Pcsx2InstallMp or, with
 * a chosen removable drive, Ps2MpInstall, on a one-thread pool through a fresh TInstallerLink. The
 * task reports back only through that link, which queues every window change to the main thread
 * and drops it once the installation is cancelled or the window is gone. Restart, a reported
 * error, closing, destruction and program exit all cancel the current link. The map pack source is
 * set from outside through SetMapPackSource and read on each Install.
 */
#include "mpi.h"

#include "gui/Dialogs.h"
#include "gui/Registry.h"
#include "platform/Elevation.h"
#include "platform/RemovableDrives.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <atomic>
#include <chrono>
#include <future>

namespace tarn {

namespace {

// A function-local static, so it exists before anyone sets it; it stays empty until
// SetMapPackSource is called.
std::function<TMapPackSource()>& MapPackSource() {
    static std::function<TMapPackSource()> source;
    return source;
}

} // namespace

void SetMapPackSource(std::function<TMapPackSource()> source) {
    // Button1Click reads the source on each install, so a new source applies from the next
    // installation on.
    MapPackSource() = std::move(source);
}

namespace {

const QString kMainSetupText = QStringLiteral(
    "Please select your flash drive letter below and game you want to install the map packs for "
    "then click install. If you do not see your drive letter make sure your flash drive plug in "
    "to your computer and press refresh.");
const QString kNoDevicesText =
    QStringLiteral("No devices found please insert a USB Mass Device and then click refresh, or "
                   "if using PCSX2 check the using PCSX2 box.");
const QString kPcsx2Text = QStringLiteral(
    "Make sure you have PCSX2 running before you click Install.Once you click Install TARN will "
    "exit PCSX2 and restart it for you once it finish configuring PCSX2 for the map packs so it "
    "important you not in middle of doing anything in PCSX2.");
const QString kFlashDoneText = QStringLiteral(
    "The map packs have been installed on to your flash drive! Plug your flash drive in to your "
    "PS2/3. Please notice it takes about 15 seconds for the map packs to load.");
const QString kTryAgainText = QStringLiteral("You may press restart button to try again");
const QString kCorruptText = QStringLiteral("Download appears to be corrupt. You can try again.");
const QString kAllDoneText = QStringLiteral("All done!");

// The installations run one after another on a thread of their own; a new
// one starts only when the one before has ended (a cancelled one stops at
// its next step).
QThreadPool* installerPool() {
    // Parented to the application and watched through QPointer, so the pool is deleted with the
    // application and made anew if asked for later. One thread makes installations run strictly in
    // turn.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}

} // namespace

// The window side of one installation, shared by the window and its task.
// The task calls it on its own thread; every change of the window is queued
// to the main thread, where it is dropped once the installation was
// cancelled or the window is gone. Questions wait for the answer.
class TInstallerLink final : public TMapPackUi,
                             public std::enable_shared_from_this<TInstallerLink> {
public:
    // window_ turns null when the window is destroyed, and each queued change checks it before
    // touching the window.
    explicit TInstallerLink(TMPinstaller* window) : window_(window) {}

    // Only sets the flag: the running task is not interrupted, later reports are dropped, and
    // Cancelled answers true.
    void cancel() { cancelled_ = true; }

    void ProgressText(const QString& text) override {
        post([text](TMPinstaller& w) { w.LabelProgress->setText(text); });
    }
    void DownloadProgress(qint64 contentLength, qint64 readCount) override {
        // Only whole-percent changes are posted, so a download reports at most 101 updates however
        // many chunks arrive; an unknown length stays at 0 and posts once.
        const int percent = contentLength > 0 ? int(readCount * 100 / contentLength) : 0;
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        post([contentLength, readCount](TMPinstaller& w) {
            w.NetHTTPRequest1ReceiveData(contentLength, readCount);
        });
    }
    void ItemProgress(int percent) override {
        // Resets the download percent so a download after an extraction posts its first percent
        // again.
        lastPercent_ = -1;
        post([percent](TMPinstaller& w) { w.AbUnZipper1ArchiveItemProgress(percent); });
    }
    bool AskYesNo(const QString& question) override {
        // The promise is shared with the queued question, so it can still be answered after this
        // function has returned on cancel.
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> future = answer->get_future();
        post([question, answer](TMPinstaller&) {
            answer->set_value(gui::AskYesNo(question) == gui::Answer::Yes);
        });
        // Polls every 50 ms rather than waiting without end. If the link is cancelled, even before
        // the question was shown and post dropped it, this check returns false instead of hanging.
        while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (cancelled_)
                return false;
        }
        return future.get();
    }
    void Message(const QString& text) override {
        post([text](TMPinstaller&) { gui::ShowMessage(text); });
    }
    void FlashDriveDone() override {
        post([](TMPinstaller& w) { w.FlashDriveInstalled(); });
    }
    void Pcsx2Done() override {
        post([](TMPinstaller& w) { w.Pcsx2Installed(); });
    }
    void DownloadCorrupt() override {
        post([](TMPinstaller& w) { w.DownloadCorrupt(); });
    }
    void Failed(const QString& error) override {
        post([error](TMPinstaller& w) { w.NetHTTPRequest1RequestError(error); });
    }
    bool Cancelled() override { return cancelled_; }

private:
    void post(std::function<void(TMPinstaller&)> change) {
        // Checked here on the task's thread to skip queuing, and again on the main thread, because
        // a cancel can arrive while the change waits in the queue.
        if (cancelled_)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = shared_from_this(), change = std::move(change)] {
                if (!self->cancelled_ && self->window_)
                    change(*self->window_);
            },
            Qt::QueuedConnection);
    }

    std::atomic<bool> cancelled_{false};
    QPointer<TMPinstaller> window_; // read on the main thread only
    // Touched only by the task's thread through DownloadProgress and ItemProgress, so it is a
    // plain int.
    int lastPercent_ = -1;          // the task's thread only
};

TMapPackPlatform& TMPinstaller::Platform() {
    // Built once; Button1Click copies it into each emulator installation task.
    static TMapPackPlatform platform{[](const QString& program, const QStringList& args) {
                                         return platform::RunElevated(program, args);
                                     },
                                     {}};
    return platform;
}

TMPinstaller::TMPinstaller(QWidget* parent)
    : TarnWindow(QStringLiteral("MPinstaller"), QStringLiteral("SOCOM3/CA Map Pack Installer"),
                 parent) {
    // Destroyed when closed, and at the latest when the program ends; a
    // running installation is stopped first, so that it cannot hold up the
    // end of the program.
    setAttribute(Qt::WA_DeleteOnClose, true);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        cancelInstall();
        deleteLater();
    });
    resize(460, 330);

    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    Label1 = static_cast<QLabel*>(named(new QLabel(this), "Label1"));
    Label1->setWordWrap(true);
    Label1->setMinimumHeight(64);
    Label2 = static_cast<QLabel*>(
        named(new QLabel(QStringLiteral("Please select game"), this), "Label2"));
    ComboBox2 = static_cast<QComboBox*>(named(new QComboBox(this), "ComboBox2"));
    ComboBox2->addItems({QStringLiteral("SOCOM3"), QStringLiteral("SOCOMCA")});
    // The second game is the default; because no change handler is connected yet, FormCreate
    // copies it into TargetGame.
    ComboBox2->setCurrentIndex(1);
    Label2->setBuddy(ComboBox2);
    ComboBox2->setAccessibleName(QStringLiteral("Game"));
    Label3 = static_cast<QLabel*>(
        named(new QLabel(QStringLiteral("Select your flash drive below"), this), "Label3"));
    ComboBox1 = static_cast<QComboBox*>(named(new QComboBox(this), "ComboBox1"));
    Label3->setBuddy(ComboBox1);
    ComboBox1->setAccessibleName(QStringLiteral("Flash drive"));
    CheckBoxPCSX2 = static_cast<QCheckBox*>(
        named(new QCheckBox(QStringLiteral("Using PCSX2?"), this), "CheckBoxPCSX2"));
    PanelInProgress = static_cast<QFrame*>(named(new QFrame(this), "PanelInProgress"));
    PanelInProgress->setFrameShape(QFrame::StyledPanel);
    LabelProgress = static_cast<QLabel*>(named(new QLabel(PanelInProgress), "LabelProgress"));
    ProgressBar1 =
        static_cast<QProgressBar*>(named(new QProgressBar(PanelInProgress), "ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setAccessibleName(QStringLiteral("Installation progress"));
    ProgressBar1->setValue(0);
    auto* progressLayout = new QVBoxLayout(PanelInProgress);
    progressLayout->addWidget(LabelProgress);
    progressLayout->addWidget(ProgressBar1);
    Button1 = static_cast<QPushButton*>(
        named(new QPushButton(QStringLiteral("Install"), this), "Button1"));
    Button2 = static_cast<QPushButton*>(
        named(new QPushButton(QStringLiteral("Restart"), this), "Button2"));
    Button3 = static_cast<QPushButton*>(
        named(new QPushButton(QStringLiteral("Refresh Devices"), this), "Button3"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 3);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(ComboBox2, 1, 1, 1, 2);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(ComboBox1, 2, 1, 1, 2);
    grid->addWidget(CheckBoxPCSX2, 3, 0, 1, 3);
    grid->addWidget(PanelInProgress, 4, 0, 1, 3);
    grid->addWidget(Button1, 5, 0);
    grid->addWidget(Button2, 5, 1);
    grid->addWidget(Button3, 5, 2);
    grid->setRowStretch(6, 1);

    connect(Button1, &QPushButton::clicked, this, &TMPinstaller::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TMPinstaller::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TMPinstaller::Button3Click);
    connect(CheckBoxPCSX2, &QCheckBox::toggled, this, &TMPinstaller::CheckBoxPCSX2Change);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TMPinstaller::ComboBox2Change);
    FormCreate();
}

TMPinstaller::~TMPinstaller() {
    cancelInstall();
    // Clears the global only if it still names this window, so ShowMapPackInstaller creates a new
    // one next time.
    if (Globals().MPinstaller == this)
        Globals().MPinstaller = nullptr;
}

void TMPinstaller::FormCreate() {
    MainSetup();
    TargetGame = ComboBox2->currentText();
}

void TMPinstaller::FormClose() {
    // A running installation stops at its next step and leaves the window
    // alone; the window is destroyed after this.
    cancelInstall();
    if (Globals().MPinstaller == this)
        Globals().MPinstaller = nullptr;
}

void TMPinstaller::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TMPinstaller::MainSetup() {
    Label1->setText(kMainSetupText);
    RefreshDeviceList();
    Button1->setEnabled(true);
    PanelInProgress->hide();
}

void TMPinstaller::RefreshDeviceList() {
    // Rebuilt on every refresh; Button1Click reads it to choose between refreshing and installing.
    RemovableDriveFound = false;
    ComboBox1->clear();
    for (const QString& root : platform::RemovableDriveRoots()) {
        ComboBox1->addItem(root);
        RemovableDriveFound = true;
    }
    // One drive is chosen for the user; of several, none until the user picks.
    ComboBox1->setCurrentIndex(ComboBox1->count() == 1 ? 0 : -1);
    if (RemovableDriveFound) {
        Button1->setText(QStringLiteral("Install"));
    } else {
        // With no drive the Install button reads Refresh, and Button1Click then only refreshes
        // unless the emulator option is checked.
        Button1->setText(QStringLiteral("Refresh"));
        Label1->setText(kNoDevicesText);
    }
}

void TMPinstaller::CheckBoxPCSX2Change() {
    // Checking the box shows the emulator instructions and allows Install without a drive;
    // unchecking returns to the drive instructions and rescans.
    if (CheckBoxPCSX2->isChecked()) {
        Label1->setText(kPcsx2Text);
        Button1->setText(QStringLiteral("Install"));
    } else {
        Label1->setText(kMainSetupText);
        RefreshDeviceList();
    }
}

void TMPinstaller::ComboBox2Change() {
    TargetGame = ComboBox2->currentText();
}

void TMPinstaller::Button3Click() {
    // Unchecking fires CheckBoxPCSX2Change only when the box was checked, so the list is refreshed
    // here as well.
    CheckBoxPCSX2->setChecked(false);
    RefreshDeviceList();
}

void TMPinstaller::Button2Click() {
    // Cancels first so the abandoned task can no longer touch the window, then returns to the
    // start state with Install and Refresh enabled again.
    cancelInstall();
    CheckBoxPCSX2->setChecked(false);
    Button3->setEnabled(true);
    MainSetup();
}

void TMPinstaller::Button1Click() {
    // Without a drive and without the emulator option, the button acts as Refresh.
    if (!RemovableDriveFound && !CheckBoxPCSX2->isChecked()) {
        RefreshDeviceList();
        MainSetup();
        return;
    }
    // An unset source gives a default TMapPackSource.
    const TMapPackSource source = MapPackSource() ? MapPackSource()() : TMapPackSource{};
    if (CheckBoxPCSX2->isChecked()) {
        Pcsx2Mode = true;
        PanelInProgress->show();
        Button1->setEnabled(false);
        Button3->setEnabled(false);
        Label1->clear();
        // Source and platform hooks are copied into the task, so it holds no reference to the
        // window's state.
        const TMapPackPlatform platform = Platform();
        startInstall([source, platform](TMapPackUi& ui) { Pcsx2InstallMp(source, platform, ui); });
        return;
    }
    // Never without a target drive.
    if (ComboBox1->currentIndex() < 0) {
        Label1->setText(kMainSetupText);
        return;
    }
    TargetDrive = ComboBox1->currentText();
    PanelInProgress->show();
    Button1->setEnabled(false);
    Button3->setEnabled(false);
    Label1->clear();
    Pcsx2Mode = false;
    // Drive and game are captured by value at click time, so later changes in the combo boxes do
    // not affect the running installation.
    startInstall([drive = TargetDrive, game = TargetGame, source](TMapPackUi& ui) {
        Ps2MpInstall(drive, game, source, ui);
    });
}

void TMPinstaller::startInstall(std::function<void(TMapPackUi&)> work) {
    // The previous link is cancelled first, so its task, queued or running, can no longer change
    // the window.
    cancelInstall();
    ProgressBar1->setValue(0);
    LabelProgress->clear();
    // Each installation gets a new link; the old one keeps its cancelled flag for any of its
    // changes still queued.
    link_ = std::make_shared<TInstallerLink>(this);
    InstallTask = QtConcurrent::run(installerPool(), [link = link_, work = std::move(work)] {
        // A task that waited in the pool behind another and was cancelled meanwhile never starts
        // its work.
        if (!link->Cancelled())
            work(*link);
    });
}

void TMPinstaller::cancelInstall() {
    if (link_)
        link_->cancel();
    // The window drops its reference, and the task keeps the link alive through its own captured
    // pointer until it ends.
    link_.reset();
}

void TMPinstaller::NetHTTPRequest1ReceiveData(qint64 contentLength, qint64 readCount) {
    // An unknown length (0 or less) leaves the bar as it is; 5 MB of 20 MB gives 25.
    if (contentLength > 0)
        ProgressBar1->setValue(
            int(qBound<qint64>(qint64(0), readCount * 100 / contentLength, qint64(100))));
}

void TMPinstaller::AbUnZipper1ArchiveItemProgress(int progress) {
    ProgressBar1->setValue(qBound(0, progress, 100));
}

void TMPinstaller::NetHTTPRequest1RequestError(const QString& error) {
    // Cancels the link so the failed task's later messages are dropped, and brings all three
    // buttons back for another try.
    cancelInstall();
    Button1->setEnabled(true);
    Button2->setEnabled(true);
    Button3->setEnabled(true);
    Label1->setText(error + QLatin1Char('\n') + kTryAgainText);
}

void TMPinstaller::FlashDriveInstalled() {
    LabelProgress->setText(kAllDoneText);
    ProgressBar1->setValue(100);
    // Install and Refresh stay disabled after a drive install; Restart brings the window back to
    // its start state.
    Label1->setText(kFlashDoneText);
}

void TMPinstaller::Pcsx2Installed() {
    LabelProgress->setText(kAllDoneText);
    ProgressBar1->setValue(100);
    Button1->setEnabled(true);
    Button3->setEnabled(true);
    // Unchecking fires CheckBoxPCSX2Change, which restores the drive instructions and rescans the
    // drives.
    CheckBoxPCSX2->setChecked(false);
}

void TMPinstaller::DownloadCorrupt() {
    LabelProgress->setText(kCorruptText);
    Button1->setEnabled(true);
    Button3->setEnabled(true);
    CheckBoxPCSX2->setChecked(false);
}

TMPinstaller* ShowMapPackInstaller() {
    // A reference to the global, so a new window is stored there, and repeated calls bring that
    // same window to the front; the window clears the global when closed or destroyed.
    TMPinstaller*& window = Globals().MPinstaller;
    if (!window)
        window = new TMPinstaller;
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace tarn
