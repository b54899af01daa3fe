/*
 * Builds the chat widget's controls in code and routes their signals and filtered events to
 * handlers that act on the lobby session. Incoming lines go into TChatLines and are painted in
 * batches by a single-shot timer, so many lines arriving between event-loop turns cost one redraw;
 * FlushChat paints at once where the view must be current. Picking a room in the selector sets
 * MyChatRoom, swaps the chat area to that room's stored history, rebuilds the user list from the
 * users in that room and sends a join message. Input starting with a slash is matched against the
 * chat commands, most of which reach the bridge and dialogs through Hooks and write a notice into
 * the chat when a hook is unset.
 */
#include "ChatView.h"

#include "PM.h"
#include "common/ErrorLog.h"
#include "common/ServerAddresses.h"
#include "gui/Dialogs.h"
#include "gui/Registry.h"
#include "lobby/Endpoints.h"
#include "lobby/LobbyProtocol.h"
#include "lobby/LobbySession.h"
#include "platform/OpenUrl.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace tarn {
namespace {

// The input line takes at most this many characters.
constexpr int kInputMaxLength = 255;

const QString kHelpName = QStringLiteral("TarnHelp");

// Finds a named child of the private message form, or null when that form or the child is absent;
// callers skip null, so the chat works without that form.
QWidget* PmControl(const char* name) {
    QWidget* pm = Globals().PMForm;
    return pm ? pm->findChild<QWidget*>(QLatin1String(name)) : nullptr;
}

} // namespace

TChatView::TChatView(TLobbySession& session, ILobbyOperations& windows, QWidget* parent)
    : QWidget(parent), OpenLink(platform::OpenUrl), s_(session), ops_(windows) {
    setObjectName(QStringLiteral("LayoutChat"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // Room selector, Autoscroll and the text size.
    auto* top = new QHBoxLayout;
    LabelChatroom = new QLabel(QStringLiteral("Chatroom:"), this);
    LabelChatroom->setObjectName(QStringLiteral("LabelChatroom"));
    LabelChatroom->setCursor(Qt::PointingHandCursor);
    LabelChatroom->installEventFilter(this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems(ChatRoomNames());
    // The signal connections are made further down, so choosing this first room runs no
    // ComboBox1Change and sends no join message.
    ComboBox1->setCurrentIndex(ChatRoomItem(3));
    CheckBoxAutoscroll = new QCheckBox(QStringLiteral("Autoscroll"), this);
    CheckBoxAutoscroll->setObjectName(QStringLiteral("CheckBoxAutoscroll"));
    CheckBoxAutoscroll->setChecked(true);
    ComboBoxFontSize = new QComboBox(this);
    ComboBoxFontSize->setObjectName(QStringLiteral("ComboBoxFontSize"));
    for (int size : kChatFontSizes)
        ComboBoxFontSize->addItem(QStringLiteral("Text Size ") + QString::number(size));
    top->addWidget(LabelChatroom);
    top->addWidget(ComboBox1);
    top->addStretch();
    top->addWidget(CheckBoxAutoscroll);
    top->addWidget(ComboBoxFontSize);
    column->addLayout(top);

    MemoChatOutput = new QPlainTextEdit(this);
    MemoChatOutput->setObjectName(QStringLiteral("MemoChatOutput"));
    MemoChatOutput->setAccessibleName(QStringLiteral("Chat"));
    MemoChatOutput->setReadOnly(true);
    MemoChatOutput->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                            Qt::TextSelectableByKeyboard);
    MemoChatOutput->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoChatOutput->setCursorWidth(0); // caret hidden
    MemoChatOutput->setUndoRedoEnabled(false);
    // Caps the document at the history length, so the oldest lines drop off the top once
    // kChatHistoryLines is reached.
    MemoChatOutput->setMaximumBlockCount(static_cast<int>(kChatHistoryLines));
    // The filter sits on the viewport because the mouse events of a plain text edit are delivered
    // there.
    MemoChatOutput->viewport()->installEventFilter(this);
    column->addWidget(MemoChatOutput, 1);

    auto* bottom = new QHBoxLayout;
    EditChatOutput = new QLineEdit(this);
    EditChatOutput->setObjectName(QStringLiteral("EditChatOutput"));
    EditChatOutput->setMaxLength(kInputMaxLength);
    // Filtered so Enter, Up and Down are handled before the line edit acts on them.
    EditChatOutput->installEventFilter(this);
    ButtonSend = new QPushButton(QStringLiteral("Send Message"), this);
    ButtonSend->setObjectName(QStringLiteral("ButtonSend"));
    ButtonSend->setDefault(true);
    // Filtered for FocusIn, which sends when the button is reached with Tab.
    ButtonSend->installEventFilter(this);
    bottom->addWidget(EditChatOutput, 1);
    bottom->addWidget(ButtonSend);
    column->addLayout(bottom);

    // Present but hidden, as in the layout.
    auto* hidden = new QHBoxLayout;
    Button2 = new QPushButton(QStringLiteral("Support TARN!"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    ButtonVoiceOptions = new QPushButton(QStringLiteral("Voice Options"), this);
    ButtonVoiceOptions->setObjectName(QStringLiteral("ButtonVoiceOptions"));
    LabelMic = new QLabel(QStringLiteral("Voice chat disable to enable press Voice Options"), this);
    LabelMic->setObjectName(QStringLiteral("LabelMic"));
    for (QWidget* w : std::initializer_list<QWidget*>{Button2, ButtonVoiceOptions, LabelMic}) {
        hidden->addWidget(w);
        w->hide();
    }
    column->addLayout(hidden);

    drawTimer_ = new QTimer(this);
    drawTimer_->setObjectName(QStringLiteral("ChatDrawTimer"));
    // Single-shot and only started when idle, so the first line of a burst sets the deadline and
    // later lines join the same draw.
    drawTimer_->setSingleShot(true);
    drawTimer_->setInterval(kChatDrawIntervalMs);
    connect(drawTimer_, &QTimer::timeout, this, &TChatView::draw);

    connect(ButtonSend, &QPushButton::clicked, this, [this] { ButtonSendClick(); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(ComboBoxFontSize, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxFontSizeChange(); });
    // Turning Autoscroll back on jumps to the end at once instead of waiting for the next draw.
    connect(CheckBoxAutoscroll, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            scrollToEnd();
    });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(ButtonVoiceOptions, &QPushButton::clicked, this, [this] { ButtonVoiceOptionsClick(); });
}

TChatView::~TChatView() = default;

// ---- The chat area ----

void TChatView::AddToChatScreen(const QString& line) {
    lines_.AddToChatScreen(line);
    scheduleDraw();
}

QString TChatView::LastChatLine() {
    return lines_.LastChatLine();
}

void TChatView::AddChatOutputLine(const QString& line) {
    lines_.AddLine(line);
    scheduleDraw();
}

bool TChatView::ChatOutputHolds(const QString& line) const {
    return lines_.Holds(line);
}

void TChatView::scheduleDraw() {
    // Not restarting a running timer keeps the first deadline; restarting on each line would
    // postpone drawing for as long as lines keep coming.
    if (!drawTimer_->isActive())
        drawTimer_->start();
}

void TChatView::FlushChat() {
    // Stopping first means no later timeout comes back for lines this call already drew.
    drawTimer_->stop();
    draw();
}

void TChatView::draw() {
    // TakePending hands over what accumulated since the last draw; with nothing pending, the draw
    // count stays unchanged.
    const TChatLines::Pending pending = lines_.TakePending();
    if (pending.empty())
        return;
    ++draws_;
    // A reset repaints the whole text from lines(); otherwise only Append is inserted at the
    // document's end, so earlier text is not rebuilt.
    if (pending.Reset) {
        MemoChatOutput->setPlainText(lines_.lines().join(QLatin1Char('\n')));
    } else {
        QTextCursor c(MemoChatOutput->document());
        c.movePosition(QTextCursor::End);
        c.insertText(pending.Append);
    }
    if (CheckBoxAutoscroll->isChecked())
        scrollToEnd();
}

void TChatView::scrollToEnd() {
    QScrollBar* bar = MemoChatOutput->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// ---- Room histories and the room switch ----

void TChatView::AddToStringList(int room, const QString& line) {
    // Stores into that room's history only; nothing is drawn until a room switch or
    // RebuildRoomViews shows that history.
    histories_.Add(room, line);
}

void TChatView::ClearRoomHistories() {
    histories_.Clear();
}

void TChatView::selectRoomItem(int room) {
    const int item = ChatRoomItem(room);
    // Room codes with no selector item (item < 0) leave the selector as it is.
    if (item < 0 || ComboBox1->currentIndex() == item)
        return;
    // Blocking signals keeps a room change that comes from the session from running
    // ComboBox1Change and sending another join message.
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->setCurrentIndex(item);
}

// Empties the private message input, puts the selector back on room 3 and clears the lines; the
// empty area shows at the next batched draw.
void TChatView::ResetChatArea() {
    if (auto* pmInput = qobject_cast<QLineEdit*>(PmControl("EditPMoutput")))
        pmInput->clear();
    selectRoomItem(3);
    lines_.Clear();
    scheduleDraw();
}

void TChatView::clearUserList() {
    // User indexes run from 1 to UserCount inclusive; a name is removed only when the list holds
    // it.
    for (int i = 1; i <= s_.Users.UserCount(); ++i) {
        const QString name = s_.Users.at(i)->Username;
        if (ops_.HasListItem(name))
            ops_.RemoveListItem(name);
    }
}

void TChatView::fillUserList() {
    for (int i = 1; i <= s_.Users.UserCount(); ++i) {
        const TUsers* u = s_.Users.at(i);
        // Only users whose Chatroom equals MyChatRoom are added; ChatCount is called once, after
        // the loop.
        if (u->Chatroom == s_.MyChatRoom)
            ops_.AssignToList(u->Username);
    }
    ops_.ChatCount();
}

void TChatView::RebuildRoomViews() {
    // Unlike ComboBox1Change, this sends no join message. FlushChat draws the history at once, so
    // scrollToEnd sees the final scroll range.
    selectRoomItem(s_.MyChatRoom);
    clearUserList();
    lines_.ShowHistory(histories_.History(s_.MyChatRoom));
    FlushChat();
    scrollToEnd();
    fillUserList();
}

void TChatView::ComboBox1Change() {
    const int item = ComboBox1->currentIndex();
    // Rejects indexes outside kChatRoomCodes, including -1 when the box has no current item.
    if (item < 0 || item >= static_cast<int>(kChatRoomCodes.size()))
        return;
    clearUserList();
    s_.MyChatRoom = kChatRoomCodes[static_cast<std::size_t>(item)];
    lines_.ShowHistory(histories_.History(s_.MyChatRoom));
    FlushChat();
    scrollToEnd();
    // A failed join send is reported through the window side; the view stays on the new room and
    // the user list is still refilled.
    try {
        s_.DataToSend(s_.RoomJoinMessage());
    } catch (const LobbyError& e) {
        appException(e.className(), e.message());
    }
    fillUserList();
}

void TChatView::LabelChatroomClick() {
    // A click on the label opens the room list unless it is already showing.
    if (!ComboBox1->view()->isVisible())
        ComboBox1->showPopup();
}

// ---- Sending ----

void TChatView::ButtonSendClick() {
    const QString text = EditChatOutput->text();
    // Order of checks: a recognised slash command runs even during a chat ban; a three-character
    // text the PairPS2 hook accepts is consumed; empty text is dropped; a ban notice discards the
    // text; only then is it sent.
    if (text.startsWith(QLatin1Char('/'))) {
        if (const std::optional<ChatCommand> command = MatchChatCommand(text)) {
            runCommand(*command);
            EditChatOutput->clear();
            FlushChat();
            scrollToEnd();
            return;
        }
        sendChat(text); // an unknown command is a chat line, even during a ban
        return;
    }
    // Only exactly three characters go to PairPS2, and only when the hook is set; when it returns
    // false, the text goes on through the later checks and may be sent as chat.
    if (text.size() == 3 && Hooks.PairPS2 && Hooks.PairPS2(text)) {
        AddToChatScreen(PairedText());
        EditChatOutput->clear();
        return;
    }
    if (text.isEmpty())
        return;
    if (const std::optional<QString> notice =
            ChatBanNotice(s_.ChatAllowed, s_.ChatBanTime, s_.now())) {
        // Discarded; nothing is queued.
        AddToChatScreen(*notice);
        EditChatOutput->clear();
        return;
    }
    sendChat(text);
}

void TChatView::sendChat(const QString& text) {
    // The line joins the sent-line history before the send, so Up recalls it even when the send
    // throws.
    sent_.Add(text);
    try {
        // Shown when the server sends it back, not here.
        s_.DataToSend(ChatMessage(s_.MyChatRoom, text));
    } catch (const LobbyError& e) {
        // The line stays in the input line for another try.
        appException(e.className(), e.message());
        return;
    }
    EditChatOutput->clear();
}

bool TChatView::EditChatOutputKeyDown(int key) {
    std::optional<QString> line;
    if (key == Qt::Key_Up)
        line = sent_.Up();
    else if (key == Qt::Key_Down)
        line = sent_.Down();
    else
        return false;
    // Up and Down are consumed even when the history gives no line, leaving the input unchanged;
    // any other key returns false, so the line edit handles it.
    if (line)
        EditChatOutput->setText(*line);
    return true;
}

void TChatView::FocusInput() {
    EditChatOutput->setFocus(Qt::OtherFocusReason);
}

// ---- Commands ----

bool TChatView::bridgeRunning(bool running) {
    // Returns whether the hook is set and writes the bridge-missing notice when it is not, so each
    // bridge command reads as a single if.
    if (!running)
        AddToChatScreen(BridgeMissingText());
    return running;
}

void TChatView::runCommand(ChatCommand command) {
    switch (command) {
    case ChatCommand::SnifferState:
        if (bridgeRunning(bool(Hooks.SnifferState)))
            Hooks.SnifferState();
        break;
    case ChatCommand::Ping:
        ping();
        break;
    case ChatCommand::Log:
        AddToChatScreen(ErrorLog().join(QStringLiteral("\r\n")));
        break;
    case ChatCommand::DhcpLog:
        if (bridgeRunning(bool(Hooks.DhcpLog)))
            AddToChatScreen(Hooks.DhcpLog().join(QStringLiteral("\r\n")));
        break;
    case ChatCommand::Filter:
        if (bridgeRunning(bool(Hooks.GameTrafficFilter)))
            AddToChatScreen(Hooks.GameTrafficFilter());
        break;
    case ChatCommand::Check:
        if (bridgeRunning(bool(Hooks.CaptureStatus)))
            for (const QString& line : CaptureCheckLines(Hooks.CaptureStatus()))
                AddToChatScreen(line);
        break;
    case ChatCommand::ShowMacs:
        if (bridgeRunning(bool(Hooks.ShowMacs)))
            Hooks.ShowMacs();
        break;
    case ChatCommand::ArpCache:
        break; // the input line is emptied, nothing else
    case ChatCommand::PackStats:
        if (bridgeRunning(bool(Hooks.PackStats)))
            AddToChatScreen(Hooks.PackStats());
        break;
    case ChatCommand::Options:
        showOptions(TOptionsPage::Options);
        break;
    case ChatCommand::StartNpf:
        startNpf(false);
        break;
    case ChatCommand::StartNpfOnBoot:
        startNpf(true);
        break;
    case ChatCommand::SetupPcsx2:
    case ChatCommand::Pcsx2Ca: {
        // Both set-ups share one path, with their output going to the chat area through the
        // callback; an unset hook is logged, not shown in the chat.
        const auto& run = command == ChatCommand::SetupPcsx2 ? Hooks.SetupPcsx2 : Hooks.Pcsx2Ca;
        if (run)
            run([this](const QString& line) { AddToChatScreen(line); });
        else
            ErrorLog().append(QStringLiteral("Chat command without its module: PCSX2 set-up"));
        break;
    }
    case ChatCommand::PcapVer:
        if (bridgeRunning(bool(Hooks.PcapVer)))
            AddToChatScreen(Hooks.PcapVer());
        break;
    case ChatCommand::Help:
        AddToChatScreen(ChatHelpText());
        break;
    case ChatCommand::Psp:
        if (bridgeRunning(bool(Hooks.PspState)))
            AddToChatScreen(Hooks.PspState());
        break;
    }
}

void TChatView::ping() {
    // Plain one-byte datagrams from the lobby socket; the session reports
    // each relay's first reply.
    const TServerAddresses& a = s_.Addresses();
    // Both times are cleared first, so a time from an earlier ping never survives a new attempt.
    s_.S2PingTime = QDateTime();
    s_.CaPingTime = QDateTime();
    try {
        // Each time is taken just before its send, so a valid CaPingTime shows that the first
        // datagram went out.
        s_.S2PingTime = s_.now();
        s_.SendRaw(a.S2ServerIP, kS2RelayPort, RelayPing());
        s_.CaPingTime = s_.now();
        s_.SendRaw(a.CaServerIP, kCaRelayPort, RelayPing());
    } catch (const LobbyError& e) {
        // If the first send threw, CaPingTime is still invalid and S2PingTime is cleared too; if
        // the second threw, S2PingTime keeps its time because that ping did leave.
        if (!s_.CaPingTime.isValid())
            s_.S2PingTime = QDateTime(); // the first ping did not leave
        s_.CaPingTime = QDateTime();
        appException(e.className(), e.message());
    }
}

void TChatView::startNpf(bool onBoot) {
    // Capture needs the rights cap_net_raw and cap_net_admin; they are
    // granted to the program file through pkexec and stay with it, also
    // across restarts of the computer, so both commands ask for them.
    platform::GrantCaptureRights(
        this,
        [this](const platform::CaptureGrantOutcome& outcome) {
            // The outcome of the rights request is written into the chat by this callback whenever
            // it reports.
            AddToChatScreen(platform::DescribeCaptureGrant(outcome));
        },
        {}, GrantTools);
    // The on-boot form stops after the rights request; the plain form also reselects the saved
    // adapter when the hook is set and writes the start notice.
    if (onBoot)
        return;
    if (Hooks.ReselectAdapter)
        Hooks.ReselectAdapter();
    AddToChatScreen(StartNpfText());
}

void TChatView::showOptions(TOptionsPage page) {
    // An unset dialog hook is only logged; nothing appears in the chat.
    if (Hooks.ShowOptions)
        Hooks.ShowOptions(page);
    else
        ErrorLog().append(QStringLiteral("No options dialog to show"));
}

// ---- Text size and font ----

void TChatView::ComboBoxFontSizeChange() {
    const int item = ComboBoxFontSize->currentIndex();
    if (item < 0 || item >= static_cast<int>(kChatFontSizes.size()))
        return;
    // The size is kept in fontSize_ and handed to SetFontSize before ChangeChatText reads it back
    // through FontSize; the options dialog's box then gets the same item.
    fontSize_ = kChatFontSizes[static_cast<std::size_t>(item)];
    if (Hooks.SetFontSize)
        Hooks.SetFontSize(fontSize_);
    ChangeChatText();
    if (Hooks.OptionsFontSizeItem)
        Hooks.OptionsFontSizeItem(item);
}

void TChatView::ChangeChatText() {
    // The hooks win over the locally held size. An empty family falls back to Arial, and a size of
    // 0 or less leaves each widget's pixel size as it was.
    const int size = Hooks.FontSize ? Hooks.FontSize() : fontSize_;
    QString family = Hooks.FontFamily ? Hooks.FontFamily() : QString();
    if (family.isEmpty())
        family = QStringLiteral("Arial");
    std::initializer_list<QWidget*> targets = {MemoChatOutput, EditChatOutput,
                                               PmControl("MemoPMBox"), PmControl("EditPMoutput")};
    for (QWidget* w : targets) {
        // The private message widgets are null when that form or control is missing, and are
        // skipped.
        if (!w)
            continue;
        QFont f = w->font();
        f.setFamily(family);
        if (size > 0)
            f.setPixelSize(size);
        w->setFont(f);
    }
}

void TChatView::SelectStoredFontSize() {
    const int size = Hooks.FontSize ? Hooks.FontSize() : fontSize_;
    const int item = ChatFontSizeItem(size);
    // Only a size that matches a selector item is adopted. A stored 13 leaves fontSize_ and the
    // selector unchanged, yet ChangeChatText still applies 13 because it reads the hook again.
    if (item >= 0) {
        fontSize_ = size;
        // Blocking signals keeps ComboBoxFontSizeChange from writing the same size back.
        const QSignalBlocker quiet(ComboBoxFontSize);
        ComboBoxFontSize->setCurrentIndex(item);
    }
    ChangeChatText();
}

// ---- Links and the other controls ----

void TChatView::MemoChatOutputClick(const QPoint& pos) {
    // The link is looked for in the whole text block under the click, which is the line as added,
    // before wrapping.
    const QString line = MemoChatOutput->cursorForPosition(pos).block().text();
    const QString link = FindChatLink(line);
    if (link.isEmpty())
        return;
    QScrollBar* bar = MemoChatOutput->verticalScrollBar();
    // The scroll position is saved before the question and restored after it, so the view returns
    // to where the link was clicked whatever was drawn in between.
    const int scroll = bar->value();
    // OpenLink runs only on Yes; if it returns false, the failure is logged, not shown.
    if (gui::AskYesNo(OpenLinkQuestion(link)) == gui::Answer::Yes && !OpenLink(link))
        ErrorLog().append(QStringLiteral("No program opened the link ") + link);
    bar->setValue(scroll);
}

void TChatView::Label6Click() {
    // Adds the kHelpName conversation through the window side, then shows the private message form
    // and brings it forward when it exists.
    ops_.AddPM(kHelpName, QString());
    if (QWidget* pm = Globals().PMForm) {
        pm->show();
        pm->raise();
    }
}

void TChatView::Button2Click() {
    const QString url = Endpoints().mainWebUrl() + QStringLiteral("/donate.php");
    // A failed open is only logged.
    if (!OpenLink(url))
        ErrorLog().append(QStringLiteral("No program opened the link ") + url);
}

void TChatView::ButtonVoiceOptionsClick() {
    showOptions(TOptionsPage::VoiceChat);
}

void TChatView::appException(const QString& className, const QString& message) {
    ops_.AppException(className, message);
}

bool TChatView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == EditChatOutput && type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter is consumed even when logged out, so the line edit never acts on it; it sends only
        // while IsLoggedIn.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter sends, whatever modifiers are held, while logged in.
            if (s_.IsLoggedIn)
                ButtonSendClick();
            return true;
        }
        // Only unmodified keys are offered to the history, so Up or Down with a modifier reaches
        // the line edit.
        if (key->modifiers() == Qt::NoModifier && EditChatOutputKeyDown(key->key()))
            return true;
    } else if (watched == ButtonSend && type == QEvent::FocusIn) {
        // Reaching the button by keyboard sends, as clicking it does.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            QTimer::singleShot(0, this, [this] { ButtonSendClick(); });
    } else if (watched == MemoChatOutput->viewport() && type == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only left-button releases look for a link; the event is not consumed, so the text edit
        // still handles it.
        if (mouse->button() == Qt::LeftButton)
            MemoChatOutputClick(mouse->position().toPoint());
    } else if (watched == LabelChatroom && type == QEvent::MouseButtonRelease) {
        LabelChatroomClick();
        // Consumed, so the label does nothing more with the release.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarn
