// Program entry: capture library check, application object, the creation
// steps, the message loop and shutdown.

#include "CaptureCheck.h"
#include "ProbeQueries.h"
#include "StartUp.h"
#include "SystemCriticalU.h"
#include "TarnApplication.h"
#include "TestProbe.h"
#include "account.h"
#include "community/mainUI.h"
#include "gui/Registry.h"
#include "platform/CaptureRights.h"

int main(int argc, char** argv) {
    using namespace tarn;

    // Started with the capture capabilities on its file, the program loads
    // no plugins from folders that its environment names.
    platform::ForgetPluginPathsWhenPrivileged();
    TarnApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TARN"));
    QApplication::setApplicationDisplayName(QStringLiteral("TARN"));
    // The desktop entry's name: the window's icon and menu entry on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("test.tarn.TARN"));
    // Closing the main window ends the program, whichever secondary
    // windows are still open.
    QApplication::setQuitOnLastWindowClosed(false);

    // End-to-end tests look into the running program through this; it
    // exists only when they ask for it.
    TTestProbe* probe = TTestProbe::createFromEnvironment(&app);

    int exitCode = 0;
    if (CheckCaptureLibrary() == StartDecision::Exit)
        return exitCode;

    {
        TStartUp startUp;
        startUp.CreateForms();
        if (probe)
            RegisterProbeQueries(*probe);
        if (!ApplicationTerminateRequested()) {
            TFormMain* main = Globals().FormMain;
            QObject::connect(main, &TFormMain::closing, &app, &QCoreApplication::quit);
            main->show();
            exitCode = app.exec();
        }
    }
    // The settings are not written here: every change was saved when made.
    SystemCritical().setIsCritical(false);
    return exitCode;
}
