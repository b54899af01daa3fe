/*
 * Builds the main window's menu bar and handles its window-level keys. The constructor creates
 * every action through item, which parents each action to its menu and ties it to a closure. Those
 * closures show community windows from Globals, call Hooks for the options, about and map pack
 * windows, or reach the lobby through the main window. When a hook is unset, its command only
 * appends an error-log line. An event filter on the main window passes key presses to FormKeyDown.
 */
#include "MainMenu.h"

#include "BlockList.h"
#include "Feedback2.h"
#include "Ladder.h"
#include "LoginGate.h"
#include "clan.h"
#include "common/ErrorLog.h"
#include "common/ServerAddresses.h"
#include "common/Version.h"
#include "friends.h"
#include "gui/Registry.h"
#include "leaderboard.h"
#include "lobby/Endpoints.h"
#include "lobby/LobbyProtocol.h"
#include "mainUI.h"
#include "website.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace tarn {

// With the main window as QObject parent, this object is deleted together with the window it
// refers to through main_.
TMainMenu::TMainMenu(TFormMain& main, TChatView& chat) : QObject(&main), main_(main), chat_(chat) {
    setObjectName(QStringLiteral("MainMenu"));
    MenuBar1 = new QMenuBar(&main);
    MenuBar1->setObjectName(QStringLiteral("MenuBar1"));
    // QMainWindow takes ownership of the menu bar it is given.
    main.setMenuBar(MenuBar1);

    MenuItemAccountSettings =
        item(MenuBar1, QStringLiteral("Accounts Settings"), "MenuItemAccountSettings",
             [this] { showOptions(TOptionsPage::AccountSettings); });
    MenuItemOptions = item(MenuBar1, QStringLiteral("Options"), "MenuItemOptions",
                           [this] { showOptions(TOptionsPage::Options); });

    MenuItemCommunity = MenuBar1->addMenu(QStringLiteral("Community"));
    MenuItemCommunity->setObjectName(QStringLiteral("MenuItemCommunity"));
    MenuItemCommunity->menuAction()->setObjectName(QStringLiteral("MenuItemCommunityAction"));
    // Community commands show a window held in Globals; showWindow ignores a null pointer, so a
    // window not yet created makes the command do nothing.
    MenuItemClan = item(MenuItemCommunity, QStringLiteral("Clan"), "MenuItemClan",
                        [] { showWindow(Globals().FormClan); });
    MenuItemLadder = item(MenuItemCommunity, QStringLiteral("Ladder  "), "MenuItemLadder",
                          [] { showWindow(Globals().FormLadder); });
    MenuItemBlockList = item(MenuItemCommunity, QStringLiteral("Block List"), "MenuItemBlockList",
                             [] { showWindow(Globals().FormBlockList); });
    MenuItemFriendList = item(MenuItemCommunity, QStringLiteral("Friend List"),
                              "MenuItemFriendList", [] { showWindow(Globals().FormFriends); });
    MenuItemLeaderboard =
        item(MenuItemCommunity, QStringLiteral("Leaderboard"), "MenuItemLeaderboard",
             [] { showWindow(Globals().FormLeaderBoard); });
    // As the window is created: the community menu and its ladder are hidden.
    MenuItemCommunity->menuAction()->setVisible(false);
    // The ladder action is hidden on its own as well, so it stays hidden even if the community
    // menu is later made visible.
    MenuItemLadder->setVisible(false);

    MenuItemRoomlist =
        item(MenuBar1, QStringLiteral("Show Games"), "MenuItemRoomlist", [this] { ShowGames(); });

    MenuItemHelp = MenuBar1->addMenu(QStringLiteral("Help"));
    MenuItemHelp->setObjectName(QStringLiteral("MenuItemHelp"));
    MenuItemAbout = item(MenuItemHelp, QStringLiteral("About"), "MenuItemAbout", [this] {
        if (Hooks.ShowAbout)
            Hooks.ShowAbout();
        else
            ErrorLog().append(QStringLiteral("No about window to show"));
    });
    // This action is given an empty closure, so triggering it does nothing.
    MenuItemGoldenName =
        item(MenuItemHelp, QStringLiteral("Get Golden Name   "), "MenuItemGoldenName", [] {});
    MenuItemGoldenName->setVisible(false); // hidden, and without an action
    MenuItemMapPackInstaller = item(
        MenuItemHelp, QStringLiteral("Map Pack Installer   "), "MenuItemMapPackInstaller", [this] {
            if (Hooks.ShowMapPackInstaller)
                Hooks.ShowMapPackInstaller();
            else
                ErrorLog().append(QStringLiteral("No map pack installer to show"));
        });
    MenuItemFeedback = item(MenuItemHelp, QStringLiteral("Send Feedback   "), "MenuItemFeedback",
                            [] { showWindow(Globals().Feedback); });
    MenuItemWebsite = item(MenuItemHelp, QStringLiteral("Website "), "MenuItemWebsite",
                           [] { showWindow(Globals().FormWebsite); });
    MenuItemCheckForUpdate =
        item(MenuItemHelp, QStringLiteral("Check For Update"), "MenuItemCheckForUpdate",
             [this] { MenuItemCheckForUpdateClick(); });

    // Logout goes through the main window, which asks for confirmation before logging out.
    MenuItemLogout = item(MenuBar1, QStringLiteral("Logout"), "MenuItemLogout",
                          [this] { main_.MenuItemLogoutClick(); });

    // The gate must exist when the menu is built; TFormMain creates LoginGate before it creates
    // TMainMenu.
    connect(main.LoginGate, &TLoginGate::optionsRequested, this, [this] { RadiantGear1Click(); });
    main.installEventFilter(this);
}

// `run` is copied into the connected lambda, so the caller's std::function may go out of scope.
// The action is a child of `menu` and is destroyed with it.
QAction* TMainMenu::item(QWidget* menu, const QString& text, const char* name,
                         const std::function<void()>& run) {
    auto* action = new QAction(text, menu);
    action->setObjectName(QLatin1String(name));
    menu->addAction(action);
    connect(action, &QAction::triggered, this, [run] { run(); });
    return action;
}

// show, raise and activateWindow together bring an already open window to the front, not only a
// hidden one.
void TMainMenu::showWindow(QWidget* window) {
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

// When no options hook is set, the request is only logged.
void TMainMenu::showOptions(TOptionsPage page) {
    if (Hooks.ShowOptions)
        Hooks.ShowOptions(page);
    else
        ErrorLog().append(QStringLiteral("No options dialog to show"));
}

void TMainMenu::RadiantGear1Click() {
    showOptions(TOptionsPage::Options);
}

// A LobbyError from building or sending the message is logged through AppException instead of
// leaving the signal handler.
void TMainMenu::MenuItemCheckForUpdateClick() {
    try {
        main_.DataToSend(VersionCheckMessage(QLatin1String(kClientVersion)));
    } catch (const LobbyError& e) {
        main_.AppException(e.className(), e.message());
    }
}

// ---- The game room list (its window arrives with the room list) ----

void TMainMenu::ShowGames() {
    // The request goes straight to the lobby server's address on kRoomListPort, not through
    // DataToSend. If the send throws, the error is logged and the room list frame is still shown.
    try {
        main_.session()->SendRaw(ServerAddresses().LobbyServerIP, kRoomListPort, RoomListRequest());
    } catch (const LobbyError& e) {
        main_.AppException(e.className(), e.message());
    }
    main_.RectangleRoomList->show();
    main_.RectangleRoomList->raise();
}

void TMainMenu::HideGames() {
    main_.RectangleRoomList->hide();
}

bool TMainMenu::GamesShown() const {
    return main_.RectangleRoomList->isVisible();
}

// ---- Window keys ----

bool TMainMenu::FormKeyDown(const QKeyEvent& key) {
    // The comparison is exact, so Ctrl+Shift+S or Ctrl+Alt+D are not window keys; returning false
    // lets the event continue normally.
    if (key.modifiers() != Qt::ControlModifier)
        return false;
    switch (key.key()) {
    case Qt::Key_S:
        chat_.CheckBoxAutoscroll->toggle();
        return true;
    case Qt::Key_D:
        // Ctrl+D is consumed but ignored while the login gate or the status overlay is visible, so
        // the room list cannot be toggled over them.
        if (main_.LoginGate->isVisible() || main_.IsStatusVisible())
            return true;
        if (GamesShown())
            HideGames();
        else
            ShowGames();
        return true;
    case Qt::Key_F: {
        // The user list and its search box belong to the user list view;
        // they are found by their names.
        QWidget* users = main_.findChild<QWidget*>(QStringLiteral("ListBoxUsers"));
        QWidget* search = main_.findChild<QWidget*>(QStringLiteral("SearchBox1"));
        if (!users || !search || !users->underMouse())
            return false;
        // Each press toggles the search box, and it takes focus only when it has just been shown.
        search->setVisible(!search->isVisible());
        if (search->isVisible())
            search->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    default:
        return false;
    }
}

bool TMainMenu::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses delivered to the main window are checked; returning true stops further
    // handling of a window key.
    if (watched == &main_ && event->type() == QEvent::KeyPress &&
        FormKeyDown(*static_cast<QKeyEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace tarn
