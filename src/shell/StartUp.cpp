#include "StartUp.h"

#include "AutoUpdate.h"
#include "ClientSettings.h"
#include "EmulatorWiring.h"
#include "TarnApplication.h"
#include "WireChat.h"
#include "about.h"
#include "account.h"
#include "bridge/PspAdHoc.h"
#include "bridge/SnifferModule.h"
#include "common/NetText.h"
#include "common/UdpSocket.h"
#include "community/BlockList.h"
#include "community/Feedback2.h"
#include "community/Ladder.h"
#include "community/LoginGate.h"
#include "community/PM.h"
#include "community/clan.h"
#include "community/friends.h"
#include "community/golden.h"
#include "community/leaderboard.h"
#include "community/mainUI.h"
#include "community/report.h"
#include "community/website.h"
#include "emulator/GetKaiAdapterU.h"
#include "emulator/Pcsx2Module.h"
#include "emulator/mpi.h"
#include "gui/Dialogs.h"
#include "gui/Registry.h"
#include "lobby/ClientObjectServerConnector.h"
#include "lobby/Endpoints.h"
#include "lobby/HTTPmodule.h"
#include "options.h"

#include <QApplication>
#include <QFont>
#include <exception>

namespace tarn {

QString SupportEmailAddress() {
    return Endpoints().SupportEmail;
}

void WireLogin(TFormMain& main) {
    TLoginFlow& login = *main.loginFlow();
    TLoginSettings& s = login.Settings;
    s.savedUsername = [] { return ClientSettings.savedUsername(); };
    s.setSavedUsername = [](const QString& name) { ClientSettings.setSavedUsername(name); };
    s.passwordHash = [] { return ClientSettings.passwordHash(); };
    s.setPasswordHash = [](const QString& hash) { ClientSettings.setPasswordHash(hash); };
    s.save = [] { SaveClientSettings(); };
    s.dataFolder = [] { return ClientSettings.dataFolder(); };
    s.setDataFolder = [](const QString& folder) { ClientSettings.setDataFolder(folder); };
    s.adapterName = [] { return ClientSettings.adapterName(); };
    s.pspAdapterName = [] { return ClientSettings.pspAdapterName(); };
    s.savedFallbackWebIP = [] { return ClientSettings.savedFallbackWebIP(); };
    // Without an update window the main window stays: hiding it would leave
    // the user with no window at all.
    TFormMain* window = &main;
    login.Owners.ShowAutoUpdate = [window] {
        if (TFormAutoUpdate* update = Globals().FormAutoUpdate) {
            window->hide();
            update->show();
        }
    };
    login.Owners.HttpsModule = [] { return Globals().HttpsModule; };
}

TStartUp::TStartUp() = default;
TStartUp::TStartUp(Hooks hooks) : hooks_(std::move(hooks)) {}

TStartUp::~TStartUp() {
    // Reverse creation order; the main window goes last.
    while (!owned_.empty()) {
        delete owned_.back().data();
        owned_.pop_back();
    }
    Globals() = TGlobalRefs{};
}

template <typename T> T* TStartUp::own(T* object) {
    owned_.emplace_back(object);
    log_.append(object->objectName());
    return object;
}

QStringList TStartUp::creationOrder() {
    return {QStringLiteral("FormMain"),
            QStringLiteral("Form1"),
            QStringLiteral("FormBlockList"),
            QStringLiteral("FormFriends"),
            QStringLiteral("FormLeaderBoard"),
            QStringLiteral("PspAdHocModule"),
            QStringLiteral("DataModulePcsx2"),
            QStringLiteral("DataModuleClientObject"),
            QStringLiteral("DataModule2"),
            QStringLiteral("FormWebsite"),
            QStringLiteral("FormReport"),
            QStringLiteral("PMForm"),
            QStringLiteral("FormOptions"),
            QStringLiteral("MPinstaller"),
            QStringLiteral("FormLadder"),
            QStringLiteral("HttpsModule"),
            QStringLiteral("FormGolden"),
            QStringLiteral("Feedback"),
            QStringLiteral("FormClan"),
            QStringLiteral("FormAutoUpdate"),
            QStringLiteral("Form7")};
}

void TStartUp::CreateForms() {
    TGlobalRefs& g = Globals();
    const QStringList order = creationOrder();
    auto before = [&](int step) {
        if (hooks_.beforeStep)
            hooks_.beforeStep(step, order.at(step - 1));
    };
    auto guarded = [&](int step, const QString& failureText, const std::function<void()>& create) {
        try {
            before(step);
            create();
        } catch (const std::exception&) {
            gui::ShowMessage(failureText);
        }
    };

    before(1);
    g.FormMain = own(new TFormMain);
    // The capture switch starts on with the main window; lobby commands and
    // the keep-alive switch it later.
    CaptureEnabled = true;
    if (auto* app = qobject_cast<TarnApplication*>(QCoreApplication::instance())) {
        TFormMain* main = g.FormMain;
        app->setExceptionHandler(
            [main](const QString& cls, const QString& msg) { main->AppException(cls, msg); });
    }

    before(2);
    g.Form1 = own(new TForm1);
    g.Form1->FormCreate();
    // The settings load has fixed the data folder: read the endpoint table
    // once and let the main window reach the settings it needs at login.
    LoadEndpoints(DataFolderPath);
    SetMapPackSource([] { return TMapPackSource{Endpoints().mainWebUrl(), Endpoints().UsbMapsMd5}; });
    g.FormMain->WebBaseURL = Endpoints().webBaseUrl();
    g.FormMain->Settings.nonGamePort = [] { return ClientSettings.nonGamePort(); };
    g.FormMain->Settings.lobbyIPOverride = [] { return ClientSettings.lobbyIPOverride(); };
    g.FormMain->Settings.storeServerTag = [](const QString& tag) {
        ClientSettings.setServerTag(tag);
        SaveClientSettings();
    };
    g.FormMain->Settings.storeFallbackWebIP = [](const QString& address) {
        ClientSettings.setSavedFallbackWebIP(address);
        SaveClientSettings();
    };
    WireLogin(*g.FormMain);

    before(3);
    g.FormBlockList = own(new TFormBlockList);
    before(4);
    g.FormFriends = own(new TFormFriends);
    before(5);
    g.FormLeaderBoard = own(new TFormLeaderBoard);
    before(6);
    // The PSP bridge loads its list from the data folder the settings named.
    BridgeSettings().DataFolder = DataFolderPath;
    g.PspAdHocModule = own(new TPspAdHocModule);
    before(7);
    g.DataModulePcsx2 = own(new TDataModulePcsx2);
    before(8);
    g.DataModuleClientObject = own(new TDataModuleClientObject);

    guarded(9,
            QStringLiteral("Failed to initialize game traffic module! Do you have Winpcap "
                           "install and running?"),
            [&] {
                // The bridge takes the data folder and its relay port from the
                // settings loaded at step 2; its notices go to the message box.
                BridgeSettings().DataFolder = DataFolderPath;
                BridgeSettings().GameTrafficPort = ClientSettings.gameTrafficPort();
                SetCaptureMessageHandler([](const QString& text) { gui::ShowMessage(text); });
                g.DataModule2 = own(new TDataModule2);
            });
    // The lobby's commands and keep-alive reach the bridge through these.
    if (TDataModule2* bridge = g.DataModule2) {
        TFormMain::BridgeAccess& lobby = g.FormMain->Bridge;
        lobby.setCaptureEnabled = [](bool on) { CaptureEnabled = on; };
        lobby.closeCap = [bridge] { bridge->CloseCap(); };
        lobby.changeAdapter = [bridge] { bridge->ChangeAdapter(ClientSettings.adapterName()); };
        lobby.removePs2Mac = [bridge](const QString& mac) { bridge->RemovePs2Mac(mac); };
        lobby.gameName = [bridge] { return bridge->GameStats.GameName; };
        lobby.deactivateUdpGame = [bridge] {
            if (bridge->UdpGame)
                bridge->UdpGame->close();
        };
        // Run whenever the server addresses change: the consoles without a
        // relay and the PSP bridge take the new ones.
        TPspAdHocModule* psp = g.PspAdHocModule;
        lobby.assignMissingRelays = [bridge, psp] {
            bridge->AssignMissingRelays();
            if (psp)
                psp->RelayAddressChanged();
        };
        // What the bridge says and sends goes through the main window.
        TFormMain* main = g.FormMain;
        bridge->Hooks.DataToSend = [main](const QString& text) {
            try {
                main->DataToSend(text);
            } catch (const LobbyError& e) {
                main->AppException(e.className(), e.message());
            }
        };
        bridge->Hooks.ChatOutputHolds = [main](const QString& line) {
            return main->ChatOutputHolds(line);
        };
        bridge->Hooks.AddChatOutputLine = [main](const QString& line) {
            main->AddChatOutputLine(line);
        };
        bridge->Hooks.AddToChatScreen = [main](const QString& line) {
            main->AddToChatScreen(line);
        };
    }
    // The login sends the console list, selects the saved adapter and starts
    // the bridge timer through the bridge module.
    if (TDataModule2* bridge = g.DataModule2) {
        TLoginOwners& login = g.FormMain->loginFlow()->Owners;
        login.Ps2MacList = [bridge] { return bridge->Ps2MacList; };
        login.ChangeAdapter = [bridge](const QString& name) { bridge->ChangeAdapter(name); };
        login.EnableBridgeTimer = [bridge] { bridge->BridgeTimer->start(); };
        login.StoreWelcomeRooms = [bridge](const QString& roomName) {
            bridge->StoreWelcomeRooms(roomName);
        };
        // The PSP adapter goes by its position in the bridge's device list.
        if (TPspAdHocModule* psp = g.PspAdHocModule) {
            psp->DeviceNames = [bridge] { return bridge->GameTraffic->AdapterNames(); };
            login.PSPAdapterChange = [bridge, psp](const QString& name) {
                psp->PSPAdapterChange(
                    static_cast<int>(bridge->GameTraffic->AdapterNames().indexOf(name)));
            };
        }
    }

    g.FormMain->loginFlow()->Owners.ImportKaiAdapter = [] { ImportKaiAdapter(EmulatorHooks()); };

    before(10);
    g.FormWebsite = own(new TFormWebsite);
    before(11);
    g.FormReport = own(new TFormReport);
    before(12);
    g.PMForm = own(new TPMForm);

    guarded(13,
            QStringLiteral("Failed to initialize game sniffer settings! If this continues try "
                           "sending email to ") +
                SupportEmailAddress(),
            [&] {
                // The dialog builds the adapter list from the bridge's capture
                // devices and the bridge's console table from the cleaned
                // console list.
                auto* options = own(new TFormOptions);
                options->Main = g.FormMain;
                options->Account = g.Form1;
                options->Bridge = g.DataModule2;
                options->Psp = g.PspAdHocModule;
                options->FormCreate();
                g.FormOptions = options;
            });
    g.FormMain->Bridge.closeOptionsWindow = [] {
        if (TFormOptions* options = Globals().FormOptions)
            options->close();
    };
    if (TFormOptions* options = g.FormOptions) {
        // The lobby's adapter commands, the bridge timer's adapter prompt and
        // the consoles the bridge adds by itself reach the dialog.
        TFormMain::BridgeAccess& lobby = g.FormMain->Bridge;
        lobby.adapterListEntries = [options] { return options->AdapterListEntries(); };
        lobby.uiChangeAdapterToSelect = [options](int index) {
            options->UiChangeAdapterToSelect(index);
        };
        if (TDataModule2* bridge = g.DataModule2) {
            bridge->Hooks.UiChangeAdapterToSelect = [options] {
                options->UiChangeAdapterToSelect();
            };
            bridge->Hooks.AddToMacListBox = [options](const QString& mac) {
                options->AddToMacListBox(mac);
            };
        }
        // The login gate's gear opens it.
        QObject::connect(g.FormMain->LoginGate, &TLoginGate::optionsRequested, options,
                         [options] { options->ShowOptions(); });
    }

    before(14);
    g.MPinstaller = own(new TMPinstaller);
    before(15);
    g.FormLadder = own(new TFormLadder);
    before(16);
    g.HttpsModule = own(new THttpsModule);
    before(17);
    g.FormGolden = own(new TFormGolden);
    before(18);
    g.Feedback = own(new TFeedback);
    before(19);
    g.FormClan = own(new TFormClan);
    before(20);
    g.FormAutoUpdate = own(new TFormAutoUpdate);
    before(21);
    g.Form7 = own(new TForm7);

    // The chat's commands and the menu reach the bridge, the emulator and
    // the shell's windows, all of which exist now.
    WireChat(*g.FormMain);
}

} // namespace tarn
