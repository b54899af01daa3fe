// Start-up of the windows and modules, the capture library check, the
// application-wide error handler and the style rules, on the offscreen
// platform.
#include "bridge/SnifferModule.h"
#include "common/ErrorLog.h"
#include "community/LoginGate.h"
#include "community/mainUI.h"
#include "gui/Dialogs.h"
#include "gui/Registry.h"
#include "lobby/LobbyOperations.h"
#include "shell/CaptureCheck.h"
#include "shell/ClientSettings.h"
#include "shell/StartUp.h"
#include "shell/TarnApplication.h"
#include "shell/account.h"
#include "shell/options.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>
#include <stdexcept>

using namespace tarn;

namespace {

class StartUpTest : public ::testing::Test {
protected:
    // Resets the settings and scripts the dialogs, so messages are recorded for takeShownTexts
    // instead of shown. The application style sheet is cleared before and after each test so no
    // style carries over.
    void SetUp() override {
        ResetClientSettingsForTest();
        gui::setScripted(true);
        qApp->setStyleSheet(QString());
    }
    void TearDown() override {
        gui::setScripted(false);
        qApp->setStyleSheet(QString());
    }
};

// Reads the widget's "fillColor" property; a widget without that property yields an invalid
// QColor.
QColor fillOf(QWidget* w) {
    return w->property("fillColor").value<QColor>();
}

} // namespace

TEST_F(StartUpTest, CreatesEveryObjectOnceInTableOrderWithItsCaption) {
    TStartUp startUp;
    startUp.CreateForms();
    // The creation log must equal the creation table exactly, which holds 21 entries, and a clean
    // start must show no message.
    EXPECT_EQ(startUp.creationLog(), TStartUp::creationOrder());
    EXPECT_EQ(startUp.creationLog().size(), 21);
    EXPECT_TRUE(gui::takeShownTexts().isEmpty());

    const TGlobalRefs& g = Globals();
    // The expected title includes its trailing space.
    EXPECT_EQ(g.FormMain->windowTitle(), QStringLiteral("TARN Version: 0.95f "));
    EXPECT_EQ(g.Form1->windowTitle(), QStringLiteral("Sign up/Log in"));
    // The login form is created but not shown by start-up.
    EXPECT_FALSE(g.Form1->isVisible());
    EXPECT_NE(g.DataModule2, nullptr);
    EXPECT_NE(g.FormOptions, nullptr);
    EXPECT_NE(g.Form7, nullptr);
}

TEST_F(StartUpTest, TopLevelWindowsCarryTheirCaptions) {
    TStartUp startUp;
    startUp.CreateForms();
    const std::pair<const char*, const char*> expected[] = {
        {"FormBlockList", "Block List"},
        {"FormFriends", "Friends"},
        {"FormLeaderBoard", "Leaderboard"},
        {"PMForm", "Private Message"},
        {"FormOptions", "Account Settings/Options"},
        {"MPinstaller", "SOCOM3/CA Map Pack Installer"},
        {"FormLadder", "Ladder"},
        {"FormGolden", "Get Golden"},
        {"Feedback", "Feedback"},
        {"FormClan", "Clan"},
        {"FormAutoUpdate", "TARN Auto Updater"},
        {"Form7", "About"},
    };
    // Searches all top-level widgets by object name. If names repeated, the last match would be
    // used.
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (const auto& [name, caption] : expected) {
        QWidget* found = nullptr;
        for (QWidget* w : tops) {
            if (w->objectName() == QLatin1String(name))
                found = w;
        }
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->windowTitle(), QString::fromUtf8(caption)) << name;
        EXPECT_TRUE(found->isWindow()) << name;
    }
}

// Steps 9 and 13 are guarded. A throw in either omits only that step's object from the log, shows
// its message once, and start-up continues to the end.
TEST_F(StartUpTest, FailingGuardedStepShowsItsMessageAndStartUpGoesOn) {
    struct Case {
        int step;
        const char* reference;
        QString message;
    };
    const Case cases[] = {
        {9, "DataModule2",
         QStringLiteral("Failed to initialize game traffic module! Do you have Winpcap install "
                        "and running?")},
        {13, "FormOptions",
         QStringLiteral("Failed to initialize game sniffer settings! If this continues try "
                        "sending email to ") +
             SupportEmailAddress()},
    };
    for (const Case& c : cases) {
        TStartUp::Hooks hooks;
        // The hook throws only on the chosen step, so every other step runs normally.
        hooks.beforeStep = [&](int step, const QString&) {
            if (step == c.step)
                throw std::runtime_error("module failed");
        };
        TStartUp startUp(hooks);
        startUp.CreateForms();
        QStringList expected = TStartUp::creationOrder();
        expected.removeAll(QLatin1String(c.reference));
        EXPECT_EQ(startUp.creationLog(), expected) << c.step;
        EXPECT_EQ(gui::takeShownTexts(), QStringList{c.message}) << c.step;
        // The globals stay set while this startUp is alive.
        EXPECT_NE(Globals().Form7, nullptr);
    }
    // Checked after the loop, once the last startUp has gone out of scope.
    EXPECT_EQ(Globals().Form7, nullptr); // cleared when start-up is destroyed
}

// Step 5 is not guarded, so its exception leaves CreateForms. The log then holds only the four
// objects created before that step.
TEST_F(StartUpTest, FailureInAnUnguardedStepIsNotCaught) {
    TStartUp::Hooks hooks;
    hooks.beforeStep = [](int step, const QString&) {
        if (step == 5)
            throw std::runtime_error("leaderboard failed");
    };
    TStartUp startUp(hooks);
    EXPECT_THROW(startUp.CreateForms(), std::runtime_error);
    EXPECT_EQ(startUp.creationLog().size(), 4);
}

TEST_F(StartUpTest, StartingWithoutSavingLeavesNoSettingsFile) {
    {
        TStartUp startUp;
        startUp.CreateForms();
        ASSERT_FALSE(DataFolderPath.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(ClientSettingsFilePath()));
}

// With fresh settings, the style is Transparent, a style sheet is set, and every accent shape has
// the same fill.
TEST_F(StartUpTest, NewSettingsStartInTransparentWithItsAccentOnTheSixShapes) {
    TStartUp startUp;
    startUp.CreateForms();
    TFormMain* main = Globals().FormMain;
    EXPECT_EQ(CurrentStyleName(), QStringLiteral("Transparent"));
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    for (QWidget* shape : main->accentShapes())
        EXPECT_EQ(fillOf(shape).rgba(), 0xFF15A6E5u) << shape->objectName().toStdString();

    // The opaque accent is what the status overlay actually paints.
    main->resize(400, 300);
    main->showStatus(TFormMain::connectingText());
    const QImage image = main->RectangleStatus->grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 2).rgb(), QColor::fromRgba(0xFF15A6E5u).rgb());
    main->hideStatus();
}

// Each named style sets its own accent and its own sheet, so switching from Sterling to Jet
// changes both.
TEST_F(StartUpTest, StyleAndAccentRules) {
    TStartUp startUp;
    startUp.CreateForms();
    TForm1* form1 = Globals().Form1;
    TFormMain* main = Globals().FormMain;
    auto accent = [&] { return fillOf(main->accentShapes()[0]).rgba(); };

    form1->ChangeSTyle(QStringLiteral("Sterling"));
    EXPECT_EQ(accent(), 0x90C6C2CFu);
    const QString sterlingSheet = qApp->styleSheet();

    form1->ChangeSTyle(QStringLiteral("Jet"));
    EXPECT_EQ(accent(), 0x84040004u);
    const QString jetSheet = qApp->styleSheet();
    EXPECT_NE(jetSheet, sterlingSheet);

    // No resource matches "Native GUI": the Jet look stays, the accent is the default.
    form1->ChangeSTyle(QStringLiteral("Native GUI"));
    EXPECT_EQ(qApp->styleSheet(), jetSheet);
    EXPECT_EQ(accent(), 0xFFD8BFD8u);
    EXPECT_EQ(CurrentStyleName(), QStringLiteral("Native GUI"));

    // Lower-case "jet" finds the JET resource but not the accent of "Jet".
    form1->ChangeSTyle(QStringLiteral("Sterling"));
    form1->ChangeSTyle(QStringLiteral("jet"));
    EXPECT_EQ(qApp->styleSheet(), jetSheet);
    EXPECT_EQ(accent(), 0xFFD8BFD8u);
}

// A saved Native GUI style makes start-up leave the sheet empty and use the default accent.
// Checking index 5 requires at least six accent shapes.
TEST_F(StartUpTest, SavedNativeGuiStartsWithTheDefaultLook) {
    LoadClientSettings();
    ClientSettings.setStyleName(QStringLiteral("Native GUI"));
    ClientSettings.setStyleIndex(14);
    ASSERT_TRUE(SaveClientSettings());
    ResetClientSettingsForTest();

    TStartUp startUp;
    startUp.CreateForms();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(fillOf(Globals().FormMain->accentShapes()[5]).rgba(), 0xFFD8BFD8u);
}

TEST_F(StartUpTest, TheOptionsDialogIsWiredToTheLobbyTheBridgeAndTheGate) {
    // The console list as a user might have typed it into the file.
    LoadClientSettings();
    {
        QFile list(DataFolderPath + QStringLiteral("/Ps2MacList.txt"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("00:04:1f:12:ab:34\r\nffffffffffff\r\n\r\n");
    }
    ResetClientSettingsForTest();

    TStartUp startUp;
    startUp.CreateForms();
    const TGlobalRefs& g = Globals();
    ASSERT_NE(g.FormOptions, nullptr);
    ASSERT_NE(g.DataModule2, nullptr);
    TFormOptions* options = g.FormOptions;
    TFormMain* main = g.FormMain;
    EXPECT_EQ(options->Main, main);
    EXPECT_EQ(options->Bridge, g.DataModule2);
    EXPECT_EQ(options->Psp, g.PspAdHocModule);

    // The dialog's creation cleaned the list and built the console table.
    EXPECT_EQ(g.DataModule2->Ps2MacList, QStringList{"00041F-12AB34"});
    ASSERT_TRUE(g.DataModule2->Consoles());
    EXPECT_EQ(g.DataModule2->Consoles()->count(), 1u);

    // The lobby's adapter commands reach the dialog's selector.
    MissingLobbyOperations().clear();
    EXPECT_EQ(main->Windows.AdapterListEntries(), options->AdapterListEntries());
    // The test needs an adapter named "lo" on the host; a negative index fails the assertion.
    const int lo = options->NICIndex(QStringLiteral("lo"));
    ASSERT_GE(lo, 0);
    // Selecting through the main window's operations must move the combo box and the current
    // index, and also store the name in the settings.
    main->Windows.UiChangeAdapterToSelect(lo);
    EXPECT_EQ(options->ComboBoxAdapter->currentIndex(), lo);
    EXPECT_EQ(options->CurrentAdapterIndex(), lo);
    EXPECT_EQ(ClientSettings.adapterName(), QStringLiteral("lo"));
    EXPECT_TRUE(MissingLobbyOperations().isEmpty())
        << MissingLobbyOperations().join(' ').toStdString();

    // The bridge's hooks: the adapter prompt and the consoles it adds.
    ASSERT_TRUE(g.DataModule2->Hooks.UiChangeAdapterToSelect);
    ASSERT_TRUE(g.DataModule2->Hooks.AddToMacListBox);
    // The bridge hook appends to the end of the dialog's list, so the last item is checked.
    g.DataModule2->Hooks.AddToMacListBox(QStringLiteral("AABBCC-DDEEFF"));
    EXPECT_EQ(options->ListBoxMacList->item(options->ListBoxMacList->count() - 1)->text(),
              QStringLiteral("AABBCC-DDEEFF"));

    // The login gate's gear opens it on its "Options" tab.
    main->LoginGate->RadiantGear1->click();
    EXPECT_TRUE(options->isVisible());
    EXPECT_EQ(options->TabControl1->tabText(options->TabControl1->currentIndex()),
              QStringLiteral("Options"));
    options->hide();
}

// Each case pairs the library check and the user's answer with the start decision, the messages
// shown after the question, and whether the installer ran.
TEST(CaptureCheck, AnswersDecideWhetherTheProgramStarts) {
    struct Case {
        bool loadable;
        gui::Answer answer;
        QStringList installCommand;
        StartDecision decision;
        QStringList shown; // after the question itself
        bool installerStarted;
    };
    const QString question = QStringLiteral(
        "Winpcap does not appear to be install do you want to install it now? Winpcap is "
        "require for TARN to function.");
    const QString exiting = QStringLiteral(
        "Tarn is exiting. After you finish Winpcap installation you can start Tarn again and it "
        "should work!");
    const QString mustInstall = QStringLiteral(
        "You must install Winpcap, or NPcap in winpcap compatibility mode for TARN to be able to "
        "function. ");
    const QStringList apt = {QStringLiteral("apt-get"), QStringLiteral("install"),
                             QStringLiteral("-y"), QStringLiteral("libpcap0.8")};
    const Case cases[] = {
        {true, gui::Answer::No, apt, StartDecision::Continue, {}, false},
        {false, gui::Answer::No, apt, StartDecision::Exit, {mustInstall}, false},
        {false, gui::Answer::Closed, apt, StartDecision::Continue, {}, false},
        {false, gui::Answer::Yes, apt, StartDecision::Exit, {exiting}, true},
    };
    gui::setScripted(true);
    for (const Case& c : cases) {
        bool started = false;
        CaptureCheckEnv env;
        env.libraryLoadable = [&] { return c.loadable; };
        env.installCommand = [&] { return c.installCommand; };
        // Records whether the exact install command was run, with its first element as the program
        // and the rest as arguments. It returns false, yet the Yes case still expects Exit.
        env.runElevated = [&](const QString& program, const QStringList& args) {
            started = program == c.installCommand.first() && args == c.installCommand.mid(1);
            return false; // a failed start exits all the same
        };
        gui::setNextAnswer(c.answer);
        EXPECT_EQ(CheckCaptureLibrary(env), c.decision);
        QStringList expected = c.shown;
        if (!c.loadable)
            expected.prepend(question);
        EXPECT_EQ(gui::takeShownTexts(), expected);
        EXPECT_EQ(started, c.installerStarted);
        // Scripting is turned on again so each case starts from the same scripted state.
        gui::setScripted(true);
    }

    // No installer known for this system: the project's address instead.
    CaptureCheckEnv env;
    env.libraryLoadable = [] { return false; };
    env.installCommand = [] { return QStringList(); };
    env.runElevated = [](const QString&, const QStringList&) {
        ADD_FAILURE() << "nothing to start";
        return false;
    };
    gui::setNextAnswer(gui::Answer::Yes);
    EXPECT_EQ(CheckCaptureLibrary(env), StartDecision::Exit);
    const QStringList shown = gui::takeShownTexts();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].startsWith(
        QStringLiteral("Unable to locate WinPcap installer you can download it at http")));
    gui::setScripted(false);
}

// RunGuarded returns false when the body throws and passes the exception's class and message to
// the handler. AppException turns that into exactly one log line, "class message". A body that
// returns true adds nothing.
TEST(AppException, EscapedExceptionBecomesOneErrorLogLine) {
    TFormMain main;
    ErrorLog().clear();
    TarnApplication::ExceptionHandler handler = [&](const QString& cls, const QString& msg) {
        main.AppException(cls, msg);
    };
    EXPECT_FALSE(RunGuarded([]() -> bool { throw std::runtime_error("socket closed"); }, handler));
    EXPECT_TRUE(RunGuarded([] { return true; }, handler));
    EXPECT_EQ(ErrorLog(), QStringList{QStringLiteral("std::runtime_error socket closed")});
}
