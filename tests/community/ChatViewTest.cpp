// The chat in the main window, logged in to a peer socket that plays the
// lobby server (offscreen, questions through the dialog seam): the command
// table's dispatch, the case rule, pairing codes, the ban countdown, the
// room switch, the sent-line history, a flood of lines, links, the text
// size, the window keys and the menu.
#include "LobbyTestSupport.h"

#include "common/ErrorLog.h"
#include "community/ChatView.h"
#include "community/LoginGate.h"
#include "community/MainMenu.h"
#include "community/mainUI.h"
#include "gui/Dialogs.h"
#include "lobby/Dispatcher.h"
#include "lobby/LobbyProtocol.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

using namespace tarn;
using namespace tarn::testing;

namespace {

// A fixed starting time: the ban countdown and the chat timestamps are worked out from it.
const QDateTime kNoon(QDate(2026, 1, 1), QTime(12, 0, 0));

// A logged-in main window whose lobby server and relays are peer sockets on
// `host`; its chat hooks record what they are asked.
struct ChatWindow {
    // The test key is generated on both sides, so fromServer and received can encrypt and decrypt.
    // The session reads time through Clock, so tests move time by changing `clock`. `chat` is only
    // available after LoggedIn, and wireHooks writes through it, so that call comes last.
    explicit ChatWindow(const QString& h)
        : host(h), server(h, 30022), s2Relay(h, 30122), caRelay(h, 30123), roomList(h, 3758) {
        UseTestEndpoints(host + QStringLiteral(":5353"));
        gui::setScripted(true);
        gui::takeShownTexts();
        ErrorLog().clear();
        // Sends the lobby traffic to the peer sockets on `host`.
        form.Settings.lobbyIPOverride = [this] { return host; };
        form.Settings.nonGamePort = [] { return quint16(0); };
        form.CurrentUser = QStringLiteral("Alice");
        form.LoginInfo.Key = QStringLiteral("k");
        form.LbRijndael1.GenerateKey(form.LoginInfo.Key);
        peerCipher.GenerateKey(form.LoginInfo.Key);
        form.session()->Clock = [this] { return clock; };
        form.show();
        form.LoggedIn();
        form.hideStatus();
        form.LoginGate->hide();
        chat = form.ChatView;
        wireHooks();
    }
    // Turns scripted dialogs off again, so the next window starts without them.
    ~ChatWindow() { gui::setScripted(false); }

    // Each hook records its call in `calls` or returns a fixed text that the tests expect to see
    // in the chat area.
    void wireHooks() {
        TChatHooks& h = chat->Hooks;
        h.SnifferState = [this] { calls << "SnifferState"; };
        h.ShowMacs = [this] { calls << "ShowMacs"; };
        // Returned as is, with no separator; /packstats shows the text unchanged.
        h.PackStats = [] { return QStringLiteral("Packets In: 1Packets Out: 2"); };
        h.PcapVer = [] { return QStringLiteral("libpcap version 1.10.4"); };
        h.DhcpLog = [] { return QStringList{"dhcp one", "dhcp two"}; };
        h.GameTrafficFilter = [] { return QStringLiteral("(ether src 00041F12AB34)"); };
        // /check lists only the inactive entries. The second and fourth entries give the two lines
        // expected there, the fourth with an empty error.
        h.CaptureStatus = [] {
            return CaptureStatuses{{{true, {}}, {false, "down"}, {true, {}}, {false, {}}}};
        };
        // Only the code "517" pairs. Any other three-character line is refused and then sent as
        // chat.
        h.PairPS2 = [this](const QString& code) {
            calls << "PairPS2:" + code;
            return code == QLatin1String("517");
        };
        h.ReselectAdapter = [this] { calls << "ReselectAdapter"; };
        // /psp splits this text at "\r\n" and shows it as two lines.
        h.PspState = [] {
            return QStringLiteral("Adapter Active! \r\nPackets In: 3 Packets Out: 4");
        };
        h.SetupPcsx2 = [this](const TChatHooks::ChatOutput& out) {
            calls << "SetupPcsx2";
            out("adapter taken");
        };
        h.Pcsx2Ca = [this](const TChatHooks::ChatOutput& out) {
            calls << "Pcsx2Ca";
            out("ca set");
        };
        h.ShowOptions = [this](TOptionsPage p) { calls << "ShowOptions:" + page(p); };
        h.OptionsFontSizeItem = [this](int item) {
            calls << "OptionsFontSizeItem:" + QString::number(item);
        };
        h.FontSize = [this] { return fontSize; };
        h.FontFamily = [] { return QStringLiteral("Arial"); };
        h.SetFontSize = [this](int size) {
            fontSize = size;
            calls << "SetFontSize:" + QString::number(size);
        };
        // With the rights reported as held, "/start npf" ends with the text saying the rights are
        // already held.
        chat->GrantTools.ProcessHasRights = [] { return true; };
        chat->OpenLink = [this](const QString& url) {
            calls << "OpenLink:" + url;
            return true;
        };
        // The menu shares the chat's ShowOptions hook, so menu items are recorded in the same
        // `calls`.
        form.MainMenu->Hooks.ShowOptions = h.ShowOptions;
    }
    // Turns an options page into the name recorded in `calls`.
    static QString page(TOptionsPage p) {
        switch (p) {
        case TOptionsPage::Options:
            return "Options";
        case TOptionsPage::AccountSettings:
            return "AccountSettings";
        case TOptionsPage::VoiceChat:
            return "VoiceChat";
        }
        return {};
    }

    // Types a line and sends it with the button.
    void send(const QString& line) {
        chat->EditChatOutput->setText(line);
        chat->ButtonSend->click();
    }
    // Lines are drawn later, not at once, so pending lines are flushed before the text is read.
    QString shown() {
        chat->FlushChat();
        return chat->MemoChatOutput->toPlainText();
    }
    // An encrypted message from the server, as it arrives.
    void fromServer(const QString& text) {
        // A leading 0x06 byte marks the message as encrypted. The body is the cipher output taken
        // as Latin-1, sent to the session's own local port.
        const QByteArray bytes = QByteArray(1, '\x06') + peerCipher.EncryptString(text).toLatin1();
        server.send(QStringLiteral("127.0.0.1"), form.session()->NgtServer.localPort(), bytes);
    }
    // The next `n` messages the server received, decrypted when encrypted.
    QStringList received(std::size_t n) {
        // Waits for at least `n` datagrams, then returns and clears every datagram received, so a
        // count larger than `n` shows up in the comparison. A message that cannot be decrypted
        // appears as "?".
        EXPECT_TRUE(server.waitFor(n)) << server.received.size();
        QStringList out;
        for (const Datagram& d : server.received) {
            if (d.bytes.startsWith('\x06'))
                out << peerCipher.DecryptString(QString::fromLatin1(d.bytes.mid(1))).value_or("?");
            else
                out << QString::fromUtf8(d.bytes);
        }
        server.received.clear();
        return out;
    }

    QString host;
    Peer server, s2Relay, caRelay, roomList;
    LobbyCipher peerCipher;
    QDateTime clock = kNoon;
    int fontSize = 12;
    QStringList calls;
    TFormMain form;
    TChatView* chat = nullptr;
};

TEST(ChatView, ControlsAsLaidOut) {
    ChatWindow w(QStringLiteral("127.3.57.10"));
    TChatView& c = *w.chat;
    EXPECT_EQ(w.form.MemoChatOutput, c.MemoChatOutput);
    EXPECT_EQ(c.MemoChatOutput->objectName(), "MemoChatOutput");
    EXPECT_TRUE(c.MemoChatOutput->isReadOnly());
    EXPECT_EQ(c.MemoChatOutput->cursorWidth(), 0);
    EXPECT_EQ(c.MemoChatOutput->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(c.EditChatOutput->maxLength(), 255);
    EXPECT_EQ(c.ButtonSend->text(), "Send Message");
    EXPECT_EQ(c.LabelChatroom->text(), "Chatroom:");
    EXPECT_EQ(c.LabelChatroom->cursor().shape(), Qt::PointingHandCursor);
    QStringList rooms;
    for (int i = 0; i < c.ComboBox1->count(); ++i)
        rooms << c.ComboBox1->itemText(i);
    EXPECT_EQ(rooms, (QStringList{"SOCOM2", "SOCOM3/CA", "General Chat", "SOCOM PSP"}));
    EXPECT_EQ(c.ComboBox1->currentText(), "General Chat");
    EXPECT_EQ(c.CheckBoxAutoscroll->text(), "Autoscroll");
    EXPECT_TRUE(c.CheckBoxAutoscroll->isChecked());
    QStringList sizes;
    for (int i = 0; i < c.ComboBoxFontSize->count(); ++i)
        sizes << c.ComboBoxFontSize->itemText(i);
    EXPECT_EQ(sizes, (QStringList{"Text Size 12", "Text Size 14", "Text Size 16"}));
    EXPECT_TRUE(c.Button2->isHidden());
    EXPECT_EQ(c.Button2->text(), "Support TARN!");
    EXPECT_TRUE(c.ButtonVoiceOptions->isHidden());
    EXPECT_TRUE(c.LabelMic->isHidden());
    // Room numbers are not positions in the list. General Chat, the third entry, is room 3; the
    // room-switch test shows SOCOM2 is room 1 and SOCOM PSP is room 5.
    EXPECT_EQ(w.form.session()->MyChatRoom, 3);
    EXPECT_EQ(w.form.windowTitle(), "TARN Version: 0.95f ");
}

TEST(ChatView, CommandTableDispatch) {
    ChatWindow w(QStringLiteral("127.3.57.11"));
    struct Case {
        QString typed;
        QStringList calls; // hooks asked
        QStringList lines; // the chat area afterwards (it starts empty)
    };
    // The help text is expected line by line, split at CR LF, with an empty line after it.
    const QString help = ChatHelpText();
    const QStringList helpLines = help.split("\r\n") << "";
    const QString granted = QStringLiteral("TARN already holds the capture rights.");
    // Commands match regardless of case, except "/start npf on boot" (see the next test). Only the
    // exact "/start npf" calls ReselectAdapter, and "/arpcache" prints nothing.
    const Case cases[] = {
        {"/snifferstate", {"SnifferState"}, {}},
        {"/SNIFFERSTATE", {"SnifferState"}, {}},
        {"/log", {}, {"EOne first", "ETwo second", ""}},
        {"/dhcplog", {}, {"dhcp one", "dhcp two", ""}},
        {"/filter", {}, {"(ether src 00041F12AB34)", ""}},
        {"/check", {}, {"Game Fetcher Inactive. Error down", "Arp Sniffer Inactive. Error ", ""}},
        {"/showmacs", {"ShowMacs"}, {}},
        {"/arpcache", {}, {}},
        {"/packstats", {}, {"Packets In: 1Packets Out: 2", ""}},
        {"/PackStats", {}, {"Packets In: 1Packets Out: 2", ""}},
        {"/options", {"ShowOptions:Options"}, {}},
        {"/start npf", {"ReselectAdapter"}, {StartNpfText(), granted, ""}},
        {"/START NPF", {"ReselectAdapter"}, {StartNpfText(), granted, ""}},
        {"/start npf on boot", {}, {granted, ""}},
        {"/setup pcsx2", {"SetupPcsx2"}, {"adapter taken", ""}},
        {"/pcsx2 ca", {"Pcsx2Ca"}, {"ca set", ""}},
        {"/Pcsx2 CA", {"Pcsx2Ca"}, {"ca set", ""}},
        {"/pcap ver", {}, {"libpcap version 1.10.4", ""}},
        {"/help", {}, helpLines},
        {"/HELP", {}, helpLines},
        {"/psp", {}, {"Adapter Active! ", "Packets In: 3 Packets Out: 4", ""}},
    };
    // Each case starts with an empty chat area and no recorded calls. The error log is set to two
    // known entries so that the /log output can be checked.
    for (const Case& c : cases) {
        w.chat->ResetChatArea();
        w.chat->FlushChat();
        w.calls.clear();
        ErrorLog() = QStringList{"EOne first", "ETwo second"};
        w.send(c.typed);
        EXPECT_TRUE(w.chat->EditChatOutput->text().isEmpty()) << c.typed.toStdString();
        EXPECT_EQ(w.calls, c.calls) << c.typed.toStdString();
        // The rights outcome comes from the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(w.chat->chatLines().lines(), c.lines, 5000);
        EXPECT_EQ(w.shown(), c.lines.join('\n')) << c.typed.toStdString();
    }
    // No command reached the lobby server, and none went to the sent lines:
    // the first datagram there is this chat line.
    EXPECT_TRUE(w.chat->sentLines().lines().isEmpty());
    // The chat line goes out with ctl(1) and then the room number, 3 here. Because received(1)
    // returns everything received so far, a single datagram shows that no command reached the
    // server.
    w.send("marker");
    EXPECT_EQ(w.received(1), QStringList{ctl(1) + ctl(3) + "marker"});
}

TEST(ChatView, CaseRuleOfStartNpfOnBootAndUnknownCommandsAreChat) {
    ChatWindow w(QStringLiteral("127.3.57.12"));
    // Mixed case does not match this command, so the line goes to the server as chat. "/me" is no
    // command either.
    w.send("/Start NPF on boot");
    w.send("/me waves");
    EXPECT_EQ(w.received(2),
              (QStringList{ctl(1) + ctl(3) + "/Start NPF on boot", ctl(1) + ctl(3) + "/me waves"}));
    EXPECT_EQ(w.chat->sentLines().lines(), (QStringList{"/Start NPF on boot", "/me waves"}));
    EXPECT_TRUE(w.calls.isEmpty()); // no rights asked, no adapter
    EXPECT_EQ(w.shown(), "");       // shown when the server sends it back, not before
}

// Three-character lines are offered to PairPS2 first. An accepted code is used up and reported,
// not sent. A refused one goes out as chat, and a two-character line is never offered.
TEST(ChatView, PairingCodesAndThreeCharacterChat) {
    ChatWindow w(QStringLiteral("127.3.57.13"));
    w.send("abc"); // not a code: chat
    w.send("517"); // a console's code
    w.send("ab");  // two characters: not asked
    EXPECT_EQ(w.calls, (QStringList{"PairPS2:abc", "PairPS2:517"}));
    EXPECT_EQ(w.received(2), (QStringList{ctl(1) + ctl(3) + "abc", ctl(1) + ctl(3) + "ab"}));
    EXPECT_EQ(w.shown(), "PS2 Successfully Paired with TARN!\n");
    EXPECT_TRUE(w.chat->EditChatOutput->text().isEmpty());
    // A code pairs during a chat ban too.
    w.form.session()->ChatAllowed = false;
    w.form.session()->ChatBanTime = w.clock;
    w.calls.clear();
    w.send("517");
    EXPECT_EQ(w.calls, QStringList{"PairPS2:517"});
    EXPECT_EQ(w.chat->chatLines().LastChatLine(), PairedText());
}

TEST(ChatView, BanCountdownAndItsEnd) {
    ChatWindow w(QStringLiteral("127.3.57.14"));
    TLobbySession& s = *w.form.session();
    s.ChatAllowed = false;
    // The ban began 100 seconds ago. Of its 300 seconds, 200 remain, and that number is shown.
    s.ChatBanTime = w.clock.addSecs(-100);
    w.send("hello");
    EXPECT_EQ(w.shown(), "Due to misbehaving you can not type until 200 Seconds\n");
    EXPECT_TRUE(w.chat->EditChatOutput->text().isEmpty()); // discarded, not queued
    EXPECT_TRUE(w.chat->sentLines().lines().isEmpty());
    w.send(""); // empty: nothing at all
    EXPECT_EQ(w.shown(), "Due to misbehaving you can not type until 200 Seconds\n");
    // After 300 seconds the line goes out, although the ban was not lifted.
    w.clock = w.clock.addSecs(200);
    w.send("back");
    EXPECT_EQ(w.received(1), QStringList{ctl(1) + ctl(3) + "back"});
    EXPECT_FALSE(s.ChatAllowed);
}

TEST(ChatView, BanFromTheServerShowsItsTextAndBlocksSending) {
    ChatWindow w(QStringLiteral("127.3.57.15"));
    // The server's ban sets the ban time to now, so the countdown shown on the next send reads the
    // full 300 seconds.
    w.fromServer(CommandMessage(LobbyCommand::ChatBan));
    QTRY_VERIFY_WITH_TIMEOUT(!w.form.session()->ChatAllowed, 5000);
    w.send("spam");
    EXPECT_EQ(w.shown(), "Chat disable for 5 minutes due to spamming.\n"
                         "Due to misbehaving you can not type until 300 Seconds\n");
    w.fromServer(CommandMessage(LobbyCommand::ChatUnban));
    QTRY_VERIFY_WITH_TIMEOUT(w.form.session()->ChatAllowed, 5000);
    w.send("fine");
    EXPECT_EQ(w.received(1), QStringList{ctl(1) + ctl(3) + "fine"});
}

TEST(ChatView, RoomSwitchShowsEachRoomsHistoryEndingWithAnEmptyLine) {
    ChatWindow w(QStringLiteral("127.3.57.16"));
    // Each history line is shown after the timestamp from ChatTimeText and a space.
    const QString time = ChatTimeText(w.clock);
    w.fromServer(ChatLineMessage(3, "Bob: in general"));
    w.fromServer(ChatLineMessage(1, "Eve: in socom2"));
    w.fromServer(ChatLineMessage(1, "Eve: again"));
    QTRY_COMPARE_WITH_TIMEOUT(w.chat->roomHistories().History(1).size(), 2, 5000);
    EXPECT_EQ(w.shown(), time + " Bob: in general\n"); // only the shown room
    // Drops whatever the server received so far, so the next received(1) holds only the room
    // switch.
    w.received(0);
    w.server.received.clear();

    // Switching tells the server with ctl(2), the room number and the user name. The chosen room's
    // history is drawn again, and the view ends with an empty block.
    w.chat->ComboBox1->setCurrentIndex(0); // "SOCOM2"
    EXPECT_EQ(w.form.session()->MyChatRoom, 1);
    EXPECT_EQ(w.shown(), time + " Eve: in socom2\n" + time + " Eve: again\n");
    EXPECT_EQ(w.received(1), QStringList{ctl(2) + ctl(1) + "Alice"});
    const QTextDocument* doc = w.chat->MemoChatOutput->document();
    EXPECT_TRUE(doc->lastBlock().text().isEmpty());

    w.chat->ComboBox1->setCurrentIndex(2); // "General Chat"
    EXPECT_EQ(w.form.session()->MyChatRoom, 3);
    EXPECT_EQ(w.shown(), time + " Bob: in general\n");
    EXPECT_EQ(w.received(1), QStringList{ctl(2) + ctl(3) + "Alice"});

    // A room without history shows the empty line alone; sending goes there.
    w.chat->ComboBox1->setCurrentIndex(3); // "SOCOM PSP"
    EXPECT_EQ(w.shown(), "");
    EXPECT_EQ(w.chat->chatLines().lines(), QStringList{""});
    w.received(1);
    w.send("psp talk");
    EXPECT_EQ(w.received(1), QStringList{ctl(1) + ctl(5) + "psp talk"});

    // Logout clears the histories and returns to General Chat.
    w.form.logout();
    EXPECT_EQ(w.chat->ComboBox1->currentText(), "General Chat");
    EXPECT_EQ(w.form.session()->MyChatRoom, 3);
    EXPECT_TRUE(w.chat->roomHistories().History(1).isEmpty());
    EXPECT_EQ(w.shown(), "");
}

TEST(ChatView, SentLineHistoryWithUpAndDown) {
    ChatWindow w(QStringLiteral("127.3.57.17"));
    QLineEdit* edit = w.chat->EditChatOutput;
    edit->setFocus();
    for (const char* line : {"one", "two"}) {
        edit->setText(QString::fromLatin1(line));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    edit->setText("three");
    // The Enter key sends even with Shift held.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::ShiftModifier); // any modifiers send
    EXPECT_EQ(w.received(3), (QStringList{ctl(1) + ctl(3) + "one", ctl(1) + ctl(3) + "two",
                                          ctl(1) + ctl(3) + "three"}));
    // The first Up shows the newest line. Further Ups stop at the oldest line, so four Ups over
    // three lines end at "one". Down moves forward and stops at the newest line.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "three");
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "one");
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), "two");
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), "three");

    // Logged out, Enter sends nothing.
    w.form.logout();
    w.server.received.clear();
    edit->setText("after");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "after");
    EXPECT_EQ(w.chat->sentLines().lines().size(), 3);
}

TEST(ChatView, FloodOfLinesIsDrawnInOneGoAndBounded) {
    ChatWindow w(QStringLiteral("127.3.57.18"));
    w.shown();
    const int before = w.chat->drawCount();
    // 20000 lines go to the screen and 20000 to room 3's history. Nothing is drawn right away; one
    // draw happens later for all of them.
    for (int i = 0; i < 20000; ++i)
        w.form.Windows.AddToChatScreen(QStringLiteral("flood %1 ").arg(i) + QString(40, 'x'));
    for (int i = 0; i < 20000; ++i)
        w.form.Windows.AddToStringList(3, QStringLiteral("flood %1").arg(i));
    EXPECT_EQ(w.chat->drawCount(), before); // nothing drawn yet
    QTRY_COMPARE_WITH_TIMEOUT(w.chat->drawCount(), before + 1, 5000);
    const QTextDocument* doc = w.chat->MemoChatOutput->document();
    // The view and the history are both capped at kChatHistoryLines. The last block is the empty
    // one, so the newest line is the block before it.
    EXPECT_EQ(doc->blockCount(), kChatHistoryLines);
    EXPECT_EQ(doc->lastBlock().previous().text(),
              QStringLiteral("flood 19999 ") + QString(40, 'x'));
    EXPECT_EQ(w.form.LastChatLine(), QStringLiteral("flood 19999 ") + QString(40, 'x'));
    EXPECT_EQ(w.chat->roomHistories().History(3).size(), kChatHistoryLines);
    // A hostile line is cut, and a line with the view's frame marks stays one line.
    w.form.AddToChatScreen(QString(50000, 'z'));
    w.form.AddToChatScreen(QStringView(u"a\uFDD0b").toString());
    w.shown();
    EXPECT_EQ(doc->lastBlock().previous().text(), QStringView(u"a\uFFFDb").toString());
    EXPECT_EQ(doc->lastBlock().previous().previous().text().size(), kMaxChatLineChars);
    EXPECT_EQ(doc->blockCount(), kChatHistoryLines);
}

TEST(ChatView, BridgeLinesAndTheirCheck) {
    ChatWindow w(QStringLiteral("127.3.57.19"));
    w.form.AddToChatScreen("first");
    w.form.AddChatOutputLine("advice");
    w.form.AddChatOutputLine("");
    // ChatOutputHolds matches a whole shown line exactly, so "advise" does not match "advice".
    EXPECT_TRUE(w.form.ChatOutputHolds("advice"));
    EXPECT_FALSE(w.form.ChatOutputHolds("advise"));
    EXPECT_EQ(w.shown(), "first\n\nadvice\n");
    // A line longer than a stored line is still recognised once shown.
    const QString longAdvice(3000, 'a');
    w.form.AddChatOutputLine(longAdvice);
    EXPECT_TRUE(w.form.ChatOutputHolds(longAdvice));
}

TEST(ChatView, CommandsWithoutTheBridgeSaySo) {
    ChatWindow w(QStringLiteral("127.3.57.20"));
    // With every hook left empty, each bridge command prints BridgeMissingText followed by an
    // empty line.
    w.chat->Hooks = TChatHooks{};
    for (const char* typed : {"/packstats", "/snifferstate", "/check", "/psp", "/pcap ver"}) {
        w.chat->ResetChatArea();
        w.send(QString::fromLatin1(typed));
        EXPECT_EQ(w.chat->chatLines().lines(), (QStringList{BridgeMissingText(), ""})) << typed;
    }
    // Three characters without a bridge are chat.
    w.send("abc");
    EXPECT_EQ(w.received(1), QStringList{ctl(1) + ctl(3) + "abc"});
}

TEST(ChatView, PingSendsToBothRelaysAndReportsTheReplies) {
    ChatWindow w(QStringLiteral("127.3.57.21"));
    // /ping sends RelayPing to both relays and nothing to the lobby server.
    w.send("/ping");
    ASSERT_TRUE(w.s2Relay.waitFor(1));
    ASSERT_TRUE(w.caRelay.waitFor(1));
    EXPECT_EQ(w.s2Relay.received[0].bytes, RelayPing());
    EXPECT_EQ(w.caRelay.received[0].bytes, RelayPing());
    const quint16 port = w.form.session()->NgtServer.localPort();
    // The reply arrives 25 ms after the ping by the test clock, so 25 is reported. The reply from
    // caRelay is reported as server #2 and the one from s2Relay as #1, each as it arrives.
    w.clock = w.clock.addMSecs(25);
    w.caRelay.send("127.0.0.1", port, RelayPingReply());
    QTRY_COMPARE_WITH_TIMEOUT(w.chat->chatLines().LastChatLine(),
                              QStringLiteral("Your ping with game server #2 25"), 5000);
    w.s2Relay.send("127.0.0.1", port, RelayPingReply());
    QTRY_COMPARE_WITH_TIMEOUT(w.chat->chatLines().LastChatLine(),
                              QStringLiteral("Your ping with game server #1 25"), 5000);
    EXPECT_TRUE(w.server.received.empty()); // relays only, nothing to the lobby
}

TEST(ChatView, LinksAskBeforeOpening) {
    ChatWindow w(QStringLiteral("127.3.57.22"));
    w.form.AddToChatScreen("Bob: look https://tarn.test/news here");
    w.form.AddToChatScreen("no link");
    w.shown();
    QPlainTextEdit* memo = w.chat->MemoChatOutput;
    // Clicks the centre of the cursor position at the start of the given block.
    auto clickLine = [&](int block) {
        QTextCursor c(memo->document()->findBlockByNumber(block));
        const QPoint at = memo->cursorRect(c).center();
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    // Clicking a line with a link asks first. The answer No opens nothing. The answer Yes passes
    // just the URL, without the surrounding text, to OpenLink.
    gui::setNextAnswer(gui::Answer::No);
    clickLine(0);
    EXPECT_EQ(gui::takeShownTexts(), QStringList{OpenLinkQuestion("https://tarn.test/news")});
    EXPECT_TRUE(w.calls.isEmpty());
    gui::setNextAnswer(gui::Answer::Yes);
    clickLine(0);
    EXPECT_EQ(w.calls, QStringList{"OpenLink:https://tarn.test/news"});
    gui::takeShownTexts();
    clickLine(1);
    EXPECT_TRUE(gui::takeShownTexts().isEmpty()); // no link, no question
}

TEST(ChatView, TextSizeIsStoredAppliedAndMirrored) {
    ChatWindow w(QStringLiteral("127.3.57.23"));
    w.fontSize = 14;
    // Selecting the stored size applies it to the view but stores nothing.
    w.chat->SelectStoredFontSize();
    EXPECT_EQ(w.chat->ComboBoxFontSize->currentText(), "Text Size 14");
    EXPECT_EQ(w.chat->MemoChatOutput->font().pixelSize(), 14);
    EXPECT_TRUE(w.calls.isEmpty()); // selecting the stored size stores nothing
    // Choosing an entry in the list stores the size, reports the list index to the options page,
    // and applies the size and the Arial family to both the view and the input line.
    w.chat->ComboBoxFontSize->setCurrentIndex(2);
    EXPECT_EQ(w.calls, (QStringList{"SetFontSize:16", "OptionsFontSizeItem:2"}));
    for (QWidget* c : {static_cast<QWidget*>(w.chat->MemoChatOutput),
                       static_cast<QWidget*>(w.chat->EditChatOutput)}) {
        EXPECT_EQ(c->font().pixelSize(), 16);
        EXPECT_EQ(c->font().family(), "Arial");
    }
    // Another stored size leaves the selection.
    w.fontSize = 13;
    w.chat->SelectStoredFontSize();
    EXPECT_EQ(w.chat->ComboBoxFontSize->currentText(), "Text Size 16");
}

TEST(ChatView, WindowKeys) {
    ChatWindow w(QStringLiteral("127.3.57.24"));
    QLineEdit* edit = w.chat->EditChatOutput;
    // Ctrl+S toggles autoscroll, but only when Ctrl is the sole modifier.
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(w.chat->CheckBoxAutoscroll->isChecked());
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(w.chat->CheckBoxAutoscroll->isChecked());
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); // Ctrl alone only
    EXPECT_TRUE(w.chat->CheckBoxAutoscroll->isChecked());

    // Ctrl+D: the game room list, requested and shown, then hidden.
    QTest::keyClick(edit, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(w.form.MainMenu->GamesShown());
    ASSERT_TRUE(w.roomList.waitFor(1));
    EXPECT_EQ(w.roomList.received[0].bytes, RoomListRequest());
    QTest::keyClick(edit, Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(w.form.MainMenu->GamesShown());
    // Not while the login gate shows.
    w.form.LoginGate->show();
    QTest::keyClick(w.chat->MemoChatOutput, Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(w.form.MainMenu->GamesShown());
    w.form.LoginGate->hide();

    // Ctrl+F: the user list's search box, while the mouse is over the list.
    QWidget users(w.form.centralWidget());
    users.setObjectName("ListBoxUsers");
    QLineEdit search(w.form.centralWidget());
    search.setObjectName("SearchBox1");
    search.hide();
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search.isHidden()); // the mouse is elsewhere
    // Marked as under the mouse by hand. Ctrl+F then shows the search box and gives it focus, and
    // Ctrl+F inside the box hides it again.
    users.setAttribute(Qt::WA_UnderMouse, true);
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(search.isHidden());
    EXPECT_EQ(w.form.focusWidget(), &search);
    QTest::keyClick(&search, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search.isHidden());
}

TEST(ChatView, RoomLabelDropsTheRoomsDownAndTabToTheButtonSends) {
    ChatWindow w(QStringLiteral("127.3.57.27"));
    QTest::mouseClick(w.chat->LabelChatroom, Qt::LeftButton);
    EXPECT_TRUE(w.chat->ComboBox1->view()->isVisible());
    w.chat->ComboBox1->hidePopup();

    QLineEdit* edit = w.chat->EditChatOutput;
    // Focus only moves inside the active window, so the window is activated first.
    w.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.form));
    edit->setFocus();
    edit->setText("by tab");
    // Tab moves the focus to Send, which sends the line and clears the input.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(w.form.focusWidget(), w.chat->ButtonSend);
    EXPECT_EQ(w.received(1), QStringList{ctl(1) + ctl(3) + "by tab"});
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST(ChatView, FocusGoesToTheInputLineOnceTheLobbyShows) {
    ChatWindow w(QStringLiteral("127.3.57.25"));
    w.form.LoginGate->show();
    w.form.LoginGate->EditUsername->setFocus();
    // Hiding the status and the login gate moves the focus to the chat input line.
    w.form.HideStatusAndGate();
    EXPECT_EQ(w.form.focusWidget(), w.chat->EditChatOutput);
}

TEST(ChatView, MenuCommands) {
    ChatWindow w(QStringLiteral("127.3.57.26"));
    TMainMenu& m = *w.form.MainMenu;
    QStringList top;
    for (QAction* a : m.MenuBar1->actions())
        top << a->text();
    // Menu texts are compared with their trailing spaces exactly as they are.
    EXPECT_EQ(top, (QStringList{"Accounts Settings", "Options", "Community", "Show Games", "Help",
                                "Logout"}));
    EXPECT_FALSE(m.MenuItemCommunity->menuAction()->isVisible());
    EXPECT_FALSE(m.MenuItemLadder->isVisible());
    EXPECT_EQ(m.MenuItemLadder->text(), "Ladder  ");
    QStringList help;
    for (QAction* a : m.MenuItemHelp->actions())
        help << a->text();
    EXPECT_EQ(help, (QStringList{"About", "Get Golden Name   ", "Map Pack Installer   ",
                                 "Send Feedback   ", "Website ", "Check For Update"}));
    EXPECT_FALSE(m.MenuItemGoldenName->isVisible());

    // The two menu items, the login gate's gear button and the voice options button all reach
    // ShowOptions. The gear opens the Options page.
    m.MenuItemAccountSettings->trigger();
    m.MenuItemOptions->trigger();
    w.form.LoginGate->RadiantGear1->click();
    w.chat->ButtonVoiceOptions->click();
    EXPECT_EQ(w.calls, (QStringList{"ShowOptions:AccountSettings", "ShowOptions:Options",
                                    "ShowOptions:Options", "ShowOptions:VoiceChat"}));

    m.MenuItemCheckForUpdate->trigger();
    // The update check goes out as ctl(0x11) followed by the version, without the 0x06 mark, so
    // received() reads it as plain text.
    EXPECT_EQ(w.received(1), QStringList{ctl(0x11) + "0.95f"});

    // The logout menu asks first, and the answer No keeps the user logged in.
    gui::setNextAnswer(gui::Answer::No);
    m.MenuItemLogout->trigger();
    EXPECT_EQ(gui::takeShownTexts(), QStringList{"Are you sure you want to log out?"});
    EXPECT_TRUE(w.form.IsLoggedIn());
}

} // namespace
