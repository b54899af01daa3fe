#include "EmulatorWiring.h"

#include "ClientSettings.h"
#include "bridge/SnifferModule.h"
#include "bridge/Snoop.h"
#include "community/mainUI.h"
#include "gui/Registry.h"

namespace tarn {

TEmulatorHooks EmulatorHooks() {
    TEmulatorHooks hooks;
    const TGlobalRefs& g = Globals();
    if (TFormMain* main = g.FormMain) {
        hooks.AddToChatScreen = [main](const QString& line) { main->AddToChatScreen(line); };
        hooks.AddChatOutputLine = [main](const QString& line) { main->AddChatOutputLine(line); };
    }
    if (TDataModule2* bridge = g.DataModule2) {
        // The capture devices as the DHCP component lists them.
        hooks.AdapterNames = [bridge] {
            return bridge->DHCP ? bridge->DHCP->AdapterNames() : QStringList();
        };
        hooks.ChangeAdapter = [bridge](const QString& device) { bridge->ChangeAdapter(device); };
    }
    hooks.AdapterName = [] { return ClientSettings.adapterName(); };
    hooks.SetAdapterName = [](const QString& device) { ClientSettings.setAdapterName(device); };
    hooks.SaveSettings = [] { SaveClientSettings(); };
    // NICIndex and SelectAdapterEntry belong to the options dialog; they stay
    // unset until it has an adapter selector.
    return hooks;
}

} // namespace tarn
