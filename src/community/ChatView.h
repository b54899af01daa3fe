#pragma once
// TChatView: the lobby's chat: the room selector, the chat area
// (MemoChatOutput), the input line with its sent-line history, the chat
// commands, the room histories and the chat ban countdown. It is the chat
// concern of the session's window side (IChatOperations) and the chat area
// the LAN bridge writes its advice into.
//
// The chat area is drawn from TChatLines in batches: the lines that arrive
// while the event loop is busy (a flood of datagrams) are drawn together,
// at most every kChatDrawIntervalMs, never one paint per line.
//
// What lies outside the community windows (the LAN bridge, the PSP bridge,
// the PCSX2 set-ups, the options dialog, the settings) is reached through
// Hooks, which start-up wires. Main thread only.

#include "lobby/ChatCommands.h"
#include "lobby/ChatHistory.h"
#include "lobby/LobbyOperations.h"
#include "platform/CaptureRights.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tarn {

class TLobbySession;

inline constexpr int kChatDrawIntervalMs = 40;

// The pages of the options dialog the chat and the menu open.
enum class TOptionsPage {
    Options,         // "Options", its first inner tab
    AccountSettings, // "Account Settings"
    VoiceChat,       // "Options", the fourth inner tab ("Voice Chat")
};

struct TChatHooks {
    // The LAN bridge; unset while it is not running.
    std::function<void()> SnifferState; // writes its lines itself
    std::function<void()> ShowMacs;     // writes its lines itself
    std::function<QString()> PackStats;
    std::function<QString()> PcapVer;
    std::function<QStringList()> DhcpLog;
    std::function<QString()> GameTrafficFilter;
    std::function<CaptureStatuses()> CaptureStatus;
    std::function<bool(const QString&)> PairPS2;
    // Selects the saved adapter again when one is saved (errors to ErrorLog).
    std::function<void()> ReselectAdapter;
    // The PSP bridge.
    std::function<QString()> PspState;
    // The PCSX2 set-ups; what they report goes to `chat`.
    using ChatOutput = std::function<void(const QString&)>;
    std::function<void(const ChatOutput& chat)> SetupPcsx2;
    std::function<void(const ChatOutput& chat)> Pcsx2Ca;
    // The options dialog: show a page; give its font size box an item.
    std::function<void(TOptionsPage)> ShowOptions;
    std::function<void(int)> OptionsFontSizeItem;
    // The chat text settings: size and family read, size stored (the record
    // and the chat text settings, not saved).
    std::function<int()> FontSize;
    std::function<QString()> FontFamily;
    std::function<void(int)> SetFontSize;
};

class TChatView : public QWidget, public IChatOperations {
    Q_OBJECT
public:
    // `windows`: the session's window side (the user list, the private
    // messages and the error handler are reached through it).
    TChatView(TLobbySession& session, ILobbyOperations& windows, QWidget* parent = nullptr);
    ~TChatView() override;

    QLabel* LabelChatroom = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBoxAutoscroll = nullptr;
    QComboBox* ComboBoxFontSize = nullptr;
    QPlainTextEdit* MemoChatOutput = nullptr;
    QLineEdit* EditChatOutput = nullptr;
    QPushButton* ButtonSend = nullptr;
    QPushButton* Button2 = nullptr;            // "Support TARN!", hidden
    QPushButton* ButtonVoiceOptions = nullptr; // hidden
    QLabel* LabelMic = nullptr;                // hidden

    TChatHooks Hooks;
    // The programs "/start npf" runs; tests put stand-ins here.
    platform::CaptureGrantTools GrantTools;
    // Opens a web address in the user's browser; tests put a stand-in here.
    std::function<bool(const QString&)> OpenLink;

    // ---- IChatOperations ----
    void AddToChatScreen(const QString& line) override;
    QString LastChatLine() override;
    void AddToStringList(int room, const QString& line) override;
    void ResetChatArea() override;
    void ClearRoomHistories() override;
    void RebuildRoomViews() override;

    // ---- The LAN bridge's lines ----
    void AddChatOutputLine(const QString& line);
    bool ChatOutputHolds(const QString& line) const;

    // ---- Handlers ----
    void ButtonSendClick();
    // Up and Down in the input line; true when the key was one of them.
    bool EditChatOutputKeyDown(int key);
    void ComboBox1Change();
    void LabelChatroomClick();
    void ComboBoxFontSizeChange();
    // A click on the chat area at `pos` (viewport coordinates).
    void MemoChatOutputClick(const QPoint& pos);
    // "TARN Digital Assistant": the assistant's private conversation.
    void Label6Click();
    void Button2Click();
    void ButtonVoiceOptionsClick();

    // The chat font on the chat area, the input line and the private
    // message window's conversation and input line.
    void ChangeChatText();
    // The text size selector shows the stored size (12, 14, 16; another
    // size leaves it) and the font is applied.
    void SelectStoredFontSize();
    // The input line takes the focus (after login).
    void FocusInput();
    // Draws what is pending now instead of at the next batch.
    void FlushChat();
    // How often the chat area was drawn (tests).
    int drawCount() const { return draws_; }

    const TChatLines& chatLines() const { return lines_; }
    const TRoomHistories& roomHistories() const { return histories_; }
    const TSentLines& sentLines() const { return sent_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runCommand(ChatCommand command);
    void sendChat(const QString& text);
    void ping();
    void startNpf(bool onBoot);
    void showOptions(TOptionsPage page);
    bool bridgeRunning(bool running);
    void scheduleDraw();
    void draw();
    void scrollToEnd();
    void clearUserList();
    void fillUserList();
    void selectRoomItem(int room);
    void appException(const QString& className, const QString& message);

    TLobbySession& s_;
    ILobbyOperations& ops_;
    TChatLines lines_;
    TRoomHistories histories_;
    TSentLines sent_;
    QTimer* drawTimer_ = nullptr;
    int draws_ = 0;
    int fontSize_ = 12;
};

} // namespace tarn
