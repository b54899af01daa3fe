#pragma once
// TMainMenu: the main window's menu bar and window keys. Every menu command
// opens its window or sends its message; the windows outside the community
// (options, about, map pack installer) are reached through Hooks, which
// start-up wires. The window keys: Ctrl+S Autoscroll, Ctrl+D the game room
// list, Ctrl+F the user search box (while the mouse is over the user list).
// Main thread only.

#include "ChatView.h"

#include <QObject>

#include <functional>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;

namespace tarn {

class TFormMain;

struct TMenuHooks {
    std::function<void(TOptionsPage)> ShowOptions;
    std::function<void()> ShowAbout;
    std::function<void()> ShowMapPackInstaller;
};

class TMainMenu : public QObject {
    Q_OBJECT
public:
    // Builds the menu bar into `main` and watches its keys.
    TMainMenu(TFormMain& main, TChatView& chat);

    QMenuBar* MenuBar1 = nullptr;
    QAction* MenuItemAccountSettings = nullptr;
    QAction* MenuItemOptions = nullptr;
    QMenu* MenuItemCommunity = nullptr;
    QAction* MenuItemClan = nullptr;
    QAction* MenuItemLadder = nullptr;
    QAction* MenuItemBlockList = nullptr;
    QAction* MenuItemFriendList = nullptr;
    QAction* MenuItemLeaderboard = nullptr;
    QAction* MenuItemRoomlist = nullptr; // "Show Games"
    QMenu* MenuItemHelp = nullptr;
    QAction* MenuItemAbout = nullptr;
    QAction* MenuItemGoldenName = nullptr;
    QAction* MenuItemMapPackInstaller = nullptr;
    QAction* MenuItemFeedback = nullptr;
    QAction* MenuItemWebsite = nullptr;
    QAction* MenuItemCheckForUpdate = nullptr;
    QAction* MenuItemLogout = nullptr;

    TMenuHooks Hooks;

    // The game room list: request and show; hide; whether it is shown.
    void ShowGames();
    void HideGames();
    bool GamesShown() const;
    // "Check For Update": the version check message.
    void MenuItemCheckForUpdateClick();
    // The login gate's gear: the options dialog.
    void RadiantGear1Click();
    // A key pressed in the main window that no control took; true when it
    // was a window key.
    bool FormKeyDown(const QKeyEvent& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* item(QWidget* menu, const QString& text, const char* name,
                  const std::function<void()>& run);
    void showOptions(TOptionsPage page);
    static void showWindow(QWidget* window);

    TFormMain& main_;
    TChatView& chat_;
};

} // namespace tarn
