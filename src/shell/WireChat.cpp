/*
 * Fills the chat view's and the main menu's hook tables with closures that reach the LAN bridge
 * module, the PSP ad-hoc module, the PCSX2 operations, the options dialog, the about and map pack
 * windows and the chat text settings. The bridge and PSP closures capture the module pointer that
 * Globals() holds when WireChat runs, so a module absent at that moment leaves its hooks unset.
 * The options, font-selector and window hooks instead read Globals() each time they are called.
 * WireChat therefore runs once, after every window and module exists, and asks the chat view to
 * select the stored font size only after the font hooks are in place.
 */
#include "WireChat.h"

#include "EmulatorWiring.h"
#include "emulator/Pcsx2.h"

#include "ClientSettings.h"
#include "about.h"
#include "bridge/PspAdHoc.h"
#include "bridge/SnifferModule.h"
#include "common/ErrorLog.h"
#include "common/ExceptionName.h"
#include "community/ChatView.h"
#include "community/MainMenu.h"
#include "community/mainUI.h"
#include "emulator/mpi.h"
#include "gui/Registry.h"
#include "options.h"

#include <QComboBox>
#include <QTabWidget>

namespace tarn {
namespace {

// The options dialog on a page: its outer tab by caption ("Options",
// "Account Settings") and, on "Options", the inner tab by position.
void ShowOptionsPage(TOptionsPage page) {
    // The dialog is looked up at each call; when none exists, the request is only written to the
    // error log.
    TFormOptions* options = Globals().FormOptions;
    if (!options) {
        ErrorLog().append(QStringLiteral("No options dialog to show"));
        return;
    }
    const QString outer = page == TOptionsPage::AccountSettings ? QStringLiteral("Account Settings")
                                                                : QStringLiteral("Options");
    // Only the voice chat page picks an inner position other than the first. Position 3 is its
    // place among the inner tabs that options.cpp adds: Client Settings, Appearance, Sniffer,
    // Voice Chat and PSP Settings.
    const int inner = page == TOptionsPage::VoiceChat ? 3 : 0;
    // Every tab widget under the dialog is searched, inner ones included, and only a tab whose
    // caption equals `outer` is switched to. For VoiceChat, the outer "Options" tab becomes
    // current and its first child tab widget moves to position 3. The count check leaves the inner
    // selection alone when that widget has fewer tabs.
    for (QTabWidget* tabs : options->findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) != outer)
                continue;
            tabs->setCurrentIndex(i);
            if (page != TOptionsPage::AccountSettings)
                if (auto* sub = tabs->widget(i)->findChild<QTabWidget*>();
                    sub && inner < sub->count())
                    sub->setCurrentIndex(inner);
        }
    }
    // Shown, raised and activated, so a dialog that is already open but covered comes to the
    // front.
    options->show();
    options->raise();
    options->activateWindow();
}

// A window that was never created makes the menu entry do nothing.
void ShowWindow(QWidget* window) {
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

// "/setup pcsx2" and "/pcsx2 ca": the emulator integration's PCSX2 adapter
// set-up and Combined Assault set-up, each reporting into the chat. Until
// that integration is part of the program, the chat says so.
// "/setup pcsx2" and "/pcsx2 ca": the emulator operations write their lines
// to the chat area themselves.
void RunPcsx2Setup(bool combinedAssault, const TChatHooks::ChatOutput& chat) {
    // A local copy of the shared emulator hooks with only the chat output replaced. The
    // operation's lines go to the chat that issued the command, while the shared hooks stay as
    // they were.
    TEmulatorHooks hooks = EmulatorHooks();
    hooks.AddToChatScreen = chat;
    if (combinedAssault)
        Pcsx2ConfigureCa(hooks);
    else
        Pcsx2SetupAdapter(hooks);
}

} // namespace

void WireChat(TFormMain& main) {
    TChatHooks& h = main.ChatView->Hooks;
    // The raw pointer is captured by value, so the bridge module has to outlive these hooks.
    // Without a bridge module, none of the bridge hooks is set.
    if (TDataModule2* bridge = Globals().DataModule2) {
        h.SnifferState = [bridge] { bridge->SnifferState(); };
        h.ShowMacs = [bridge] { bridge->ShowMacs(); };
        h.PackStats = [bridge] { return bridge->PackStats(); };
        h.PcapVer = [bridge] { return bridge->PcapVer(); };
        h.DhcpLog = [bridge] { return bridge->DhcpLog; };
        h.GameTrafficFilter = [bridge] { return bridge->GameTraffic->Filter(); };
        h.CaptureStatus = [bridge] {
            CaptureStatuses out;
            // The order of this array fixes which capture each status slot describes: game
            // traffic, UDP requests, DHCP, then ARP. The loop runs to out.size(), so
            // CaptureStatuses may hold no more than these four entries.
            const TCustomSnoop* parts[] = {bridge->GameTraffic, bridge->UDPRQs, bridge->DHCP,
                                           bridge->Arp};
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = {parts[i]->Active(), parts[i]->Error()};
            return out;
        };
        h.PairPS2 = [bridge](const QString& code) { return bridge->PairPS2(code); };
        h.ReselectAdapter = [bridge] {
            // Uses the adapter saved in the settings, not the selector's current entry; with none
            // saved, nothing is restarted.
            const QString adapter = ClientSettings.adapterName();
            if (adapter.isEmpty())
                return;
            // A failed change is logged with its exception class and message and does not reach
            // the chat command.
            try {
                bridge->ChangeAdapter(adapter);
            } catch (const std::exception& e) {
                ErrorLog().append(ExceptionClassName(e) + QLatin1Char(' ') +
                                  QString::fromStdString(e.what()));
            }
        };
    }
    // Same rule as the bridge: the module pointer is captured once, and only when the module
    // exists.
    if (TPspAdHocModule* psp = Globals().PspAdHocModule)
        h.PspState = [psp] { return psp->GetState(); };
    h.SetupPcsx2 = [](const TChatHooks::ChatOutput& chat) { RunPcsx2Setup(false, chat); };
    h.Pcsx2Ca = [](const TChatHooks::ChatOutput& chat) { RunPcsx2Setup(true, chat); };
    h.ShowOptions = ShowOptionsPage;
    // Moves the options dialog's size selector. Its change handler then passes the same index on
    // to the main window's size selector.
    h.OptionsFontSizeItem = [](int item) {
        if (TFormOptions* options = Globals().FormOptions)
            if (auto* box = options->findChild<QComboBox*>(QStringLiteral("ComboBoxFontSize")))
                box->setCurrentIndex(item);
    };
    h.FontSize = [] { return static_cast<int>(ChatTextSettings.Size); };
    h.FontFamily = [] { return ChatTextSettings.Family; };
    // Writes both the chat text settings the views read and the client setting, keeping the two in
    // step.
    h.SetFontSize = [](int size) {
        ChatTextSettings.Size = static_cast<quint16>(size);
        ClientSettings.setChatFontSize(static_cast<quint16>(size));
    };
    // Runs last, once every chat hook above is in place.
    main.ChatView->SelectStoredFontSize();

    // The menu shares the same options-page function as the chat's /options hook.
    TMenuHooks& m = main.MainMenu->Hooks;
    m.ShowOptions = ShowOptionsPage;
    m.ShowAbout = [] { ShowWindow(Globals().Form7); };
    m.ShowMapPackInstaller = [] { ShowWindow(Globals().MPinstaller); };
}

} // namespace tarn
