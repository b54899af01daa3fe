#pragma once
// What the emulator operations need of the rest of the program: the chat
// area, the LAN bridge's capture devices and adapter switch, the settings
// and the options dialog's adapter selector. The application wires them
// (shell/EmulatorWiring); tests wire recording fakes. A hook that is not
// set is skipped (and reads as empty).

#include <QString>
#include <QStringList>

#include <functional>

namespace tarn {

struct TEmulatorHooks {
    // The main window's AddToChatScreen.
    std::function<void(const QString& line)> AddToChatScreen;
    // A line appended to MemoChatOutput as it stands.
    std::function<void(const QString& line)> AddChatOutputLine;
    // The capture device names of the LAN bridge.
    std::function<QStringList()> AdapterNames;
    // The bridge's ChangeAdapter.
    std::function<void(const QString& device)> ChangeAdapter;
    // The settings field AdapterName (at most 50 characters are kept) and
    // the settings save.
    std::function<QString()> AdapterName;
    std::function<void(const QString& device)> SetAdapterName;
    std::function<void()> SaveSettings;
    // The options dialog: NICIndex (position of a device in its adapter
    // list, -1 when it has none) and selecting that entry of
    // ComboBoxAdapter, stored as the dialog's selected-adapter index.
    std::function<int(const QString& device)> NICIndex;
    std::function<void(int index)> SelectAdapterEntry;

    void chat(const QString& line) const {
        if (AddToChatScreen)
            AddToChatScreen(line);
    }
    QStringList adapterNames() const { return AdapterNames ? AdapterNames() : QStringList(); }
    QString adapterName() const { return AdapterName ? AdapterName() : QString(); }
};

} // namespace tarn
