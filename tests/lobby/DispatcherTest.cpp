/*
 * Drives a TLobbySession through the Lobby fixture with messages sent as plain text, encrypted
 * text or raw bytes, and checks the result. The fixture records each interface call in ops.calls
 * as "Name:args", and sent(n) returns the replies. Each message starts with a control character
 * built by ctl(n) that selects the operation, often followed by a sub-code and fields.
 * Table-driven tests clear ops.calls before each row, so each row sees only its own calls.
 */
#include "LobbyTestSupport.h"

#include "lobby/Dispatcher.h"

#include <gtest/gtest.h>

using namespace tarn;
using namespace tarn::testing;

namespace {

// Builds a stored chat line: the time text of the fixture's fixed clock, a blank, then the
// message.
QString line(const Lobby& lobby, const QString& text) {
    return ChatTimeText(lobby.clock) + QLatin1Char(' ') + text;
}

// LobbyField returns field n only when a separator closes it. In "a;b;c" there is no field 2
// because "c" is not closed, and text without any separator gives empty. Empty fields count: in
// ";;x;", field 1 is empty and field 2 is "x".
TEST(LobbyFields, ClosingSeparatorRule) {
    const struct {
        const char* text;
        int n;
        const char* field;
    } cases[] = {
        {"a;b;c;", 0, "a"}, {"a;b;c;", 2, "c"}, {"a;b;c", 2, ""}, {"a;b;c;", 3, ""},
        {"", 0, ""},        {"abc", 0, ""},     {";;x;", 1, ""},  {";;x;", 2, "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LobbyField(QString::fromLatin1(c.text), QLatin1Char(';'), c.n),
                  QString::fromLatin1(c.field))
            << c.text << " " << c.n;
}

// The first message accepted while the status overlay is showing hides it once and asks to join
// the session's room, sent as ctl(2), the room as a control character, then the user name. Here
// that is room 3 and "Alice". Once the overlay is hidden, later messages do not repeat it.
TEST(LobbyDispatch, FirstMessageHidesTheOverlayAndJoinsTheRoomOnce) {
    Lobby lobby(QStringLiteral("127.3.0.61"));
    lobby.ops.statusVisible = true;
    lobby.inboundText(ctl(0x10));             // a code that does nothing
    lobby.inboundText(ctl(0x08) + ctl(0x01)); // keep-alive answer
    lobby.inboundText(ctl(0x30) + "x");       // above U+0015: ignored after step 2
    EXPECT_EQ(lobby.ops.named("HideStatusAndGate").size(), 1);
    const QByteArrayList sent = lobby.sent(1);
    EXPECT_EQ(sent, QByteArrayList{(ctl(2) + ctl(3) + QStringLiteral("Alice")).toUtf8()});

    // After a lost connection the next accepted message does it again.
    lobby.session.MyChatRoom = 5;
    lobby.ops.statusVisible = true;
    lobby.inboundText(ctl(0x30));
    EXPECT_EQ(lobby.sent(1), QByteArrayList{(ctl(2) + ctl(5) + QStringLiteral("Alice")).toUtf8()});
}

// Chat messages are ctl(1), the room, then the payload. Each double blank becomes one blank in a
// single pass, so three blanks shrink to two and two shrink to one. Empty payloads, blocked
// senders, room 4, and a line equal to the last shown chat line produce nothing. A room 1 line
// naming @Alice becomes a mention plus a stored line, and a room 5 line without a colon is only
// stored.
TEST(LobbyDispatch, ChatLines) {
    Lobby lobby(QStringLiteral("127.3.0.62"));
    RecordingOps& ops = lobby.ops;
    ops.blocked.insert(QStringLiteral("Troll"));
    struct Case {
        int room;
        QString payload;
        QString lastLine;
        QStringList expected;
    };
    const QString mine = QStringLiteral("Bob: hi  there @Alice  ok");
    const QString mineOnce = QStringLiteral("Bob: hi there @Alice ok");
    const Case cases[] = {
        {3, QString(), {}, {}},
        {3, QStringLiteral("Troll: buy gold"), {}, {}},
        {3, QStringLiteral("Bob: again"), QStringLiteral("12:00:00 Bob: again"), {}},
        {3,
         QStringLiteral("Bob:   three"),
         {},
         {"AddToChatScreen:" + line(lobby, "Bob:  three"),
          "AddToStringList:3|" + line(lobby, "Bob:  three")}},
        {1,
         mine,
         {},
         {"AddMention:" + mineOnce + "|1", "AddToStringList:1|" + line(lobby, mineOnce)}},
        {4, QStringLiteral("Bob: nowhere"), {}, {}},
        {5, QStringLiteral("no colon"), {}, {"AddToStringList:5|" + line(lobby, "no colon")}},
    };
    for (const Case& c : cases) {
        ops.calls.clear();
        ops.lastChatLine = c.lastLine;
        lobby.inboundEncrypted(ctl(1) + ctl(c.room) + c.payload);
        EXPECT_EQ(ops.calls, c.expected) << c.payload.toStdString();
    }
}

TEST(LobbyDispatch, UserStateAndBatch) {
    Lobby lobby(QStringLiteral("127.3.0.63"));
    RecordingOps& ops = lobby.ops;
    TUserTable& users = lobby.session.Users;

    // A state update is ctl(2), the room, the rank, a one-letter group, then the name. Two
    // characters after the room are too few to hold these.
    lobby.inboundText(ctl(2) + ctl(3) + "ab"); // too short: ignored
    EXPECT_TRUE(ops.calls.isEmpty());
    lobby.inboundText(ctl(2) + ctl(3) + ctl(7) + "MCarol");
    EXPECT_EQ(ops.calls, (QStringList{"AssignToList:Carol", "ChatCount"}));
    ASSERT_EQ(users.UserCount(), 1);
    EXPECT_EQ(users.at(1)->Rank, 7);
    EXPECT_EQ(users.at(1)->MemberGroup, QLatin1Char('M'));
    EXPECT_TRUE(users.at(1)->Online);
    ops.calls.clear();
    // Moving the user to another room takes the name off the list but keeps the user in the table.
    lobby.inboundText(ctl(2) + ctl(1) + ctl(7) + "MCarol"); // to another room
    EXPECT_EQ(ops.calls, (QStringList{"RemoveListItem:Carol", "ChatCount"}));
    EXPECT_EQ(users.UserCount(), 1);

    // One record: byte 1 = 0, 26 bytes in all.
    QByteArray one = QByteArray::fromHex("0300") +
                     QByteArray::fromHex("0300"
                                         "4100"
                                         "05") +
                     QByteArray("TAG", 3) + QByteArray("Dave").leftJustified(16, '\0');
    // Bytes: a 2-byte header, then 2 + 2 + 1, a 3-byte tag and a 16-byte zero-padded name, which
    // is 26. The assertions below read these as room 3, group 'A', rank 5, tag "TAG" and name
    // "Dave".
    ASSERT_EQ(one.size(), 26);
    lobby.inbound(one);
    ASSERT_EQ(users.UserCount(), 2);
    // find matches names in any letter case, since "dave" finds "Dave".
    const TUsers* dave = users.find(QStringLiteral("dave"));
    ASSERT_NE(dave, nullptr);
    EXPECT_EQ(dave->Username, QStringLiteral("Dave"));
    EXPECT_EQ(dave->Chatroom, 3);
    EXPECT_EQ(dave->tag, QStringLiteral("TAG"));
    EXPECT_EQ(dave->MemberGroup, QLatin1Char('A'));
    EXPECT_EQ(dave->Rank, 5);
    EXPECT_TRUE(dave->Online);

    // Declared 3 records, 1.5 present: only the whole one is read; the
    // respelled name is taken, room 4 means offline.
    QByteArray cut = QByteArray::fromHex("0302") + QByteArray::fromHex("04004100") +
                     QByteArray(1, '\x01') + QByteArray(3, '\0') +
                     QByteArray("DAVE").leftJustified(16, '\0') + QByteArray(12, 'z');
    ops.listItems.insert(QStringLiteral("DAVE"));
    // The batch is 38 bytes: 2 for the header, 26 for a whole record and 12 for a partial one,
    // which is skipped. The whole record matches Dave in any case and replaces his spelling. Room
    // 4 marks him offline, and because "DAVE" is in the list it is removed.
    lobby.inbound(cut);
    EXPECT_EQ(users.UserCount(), 2);
    EXPECT_EQ(dave->Username, QStringLiteral("DAVE"));
    EXPECT_FALSE(dave->Online);
    EXPECT_EQ(dave->Chatroom, 4);
    EXPECT_TRUE(ops.named("RemoveListItem").contains("RemoveListItem:DAVE"));
    // A header alone, or a header with a short record, adds no users.
    for (const char* hex : {"03", "03ff", "03ff0000"})
        lobby.inbound(QByteArray::fromHex(hex));
    EXPECT_EQ(users.UserCount(), 2);
}

// Each ctl(7) asks for re-authentication and is answered with the login line, but only three times
// in a row, so the fourth ask goes unanswered and ReloginAttempts stays at 3. A later ctl(5) while
// an answer is pending logs the session out with an expiry notice; with nothing pending it is
// ignored.
TEST(LobbyDispatch, ReauthenticationIsAnsweredThreeTimesAndExpiryNeedsIt) {
    Lobby lobby(QStringLiteral("127.3.0.64"));
    TLobbySession& s = lobby.session;
    lobby.inboundText(ctl(5) + "x"); // no re-authentication asked: ignored
    EXPECT_TRUE(s.IsLoggedIn);
    for (int i = 0; i < 4; ++i)
        lobby.inboundText(ctl(7) + "x");
    const QByteArray answer = (ctl(5) + ctl(1) + QStringLiteral("`W;Alice;tok;")).toUtf8();
    EXPECT_EQ(lobby.sent(3), (QByteArrayList{answer, answer, answer}));
    EXPECT_EQ(s.ReloginAttempts, 3);
    // An encrypted message resets the count.
    lobby.inboundEncrypted(ctl(0x10));
    EXPECT_EQ(s.ReloginAttempts, 0);
    lobby.inboundText(ctl(7) + "x");
    EXPECT_EQ(lobby.sent(1), QByteArrayList{answer});
    EXPECT_TRUE(s.ReloginPending);

    lobby.inboundText(ctl(5) + "x");
    EXPECT_FALSE(s.IsLoggedIn);
    EXPECT_FALSE(s.ReloginPending);
    EXPECT_EQ(lobby.ops.calls.back(),
              QStringLiteral("SetLoginResponse:Session expiry re-login require"));
}

// Sub-code 2 sets S2ServerIP, 3 sets CaServerIP, 5 sets the backup address and stores it as the
// fallback web address, and 6 sets WebBaseURL. Sub-code 4 sets both the lobby and S2 addresses.
// Subs 2, 3 and 4 each count one relay assignment. A plain message, a value that is not an address
// and a trailing blank all leave every address unchanged.
TEST(LobbyDispatch, ServerAddressesChangeOnlyWhenEncryptedAndValid) {
    Lobby lobby(QStringLiteral("127.3.0.65"));
    TServerAddresses& a = lobby.session.Addresses();
    const TServerAddresses before = a;
    lobby.inboundText(ctl(0x14) + ctl(4) + "10.1.1.1");       // plain
    lobby.inboundEncrypted(ctl(0x14) + ctl(4) + "10.1.1");    // not an address
    lobby.inboundEncrypted(ctl(0x14) + ctl(2) + "10.1.1.1 "); // trailing blank
    EXPECT_EQ(a.LobbyServerIP, before.LobbyServerIP);
    EXPECT_EQ(a.S2ServerIP, before.S2ServerIP);
    EXPECT_EQ(a.CaServerIP, before.CaServerIP);

    const struct {
        int sub;
        const char* ip;
    } steps[] = {{2, "10.0.0.2"}, {3, "10.0.0.3"}, {5, "10.0.0.5"}, {6, "10.0.0.6"}};
    for (const auto& st : steps)
        lobby.inboundEncrypted(ctl(0x14) + ctl(st.sub) + QString::fromLatin1(st.ip));
    EXPECT_EQ(a.S2ServerIP, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(a.CaServerIP, QStringLiteral("10.0.0.3"));
    EXPECT_EQ(a.BackUpServerIP, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(lobby.ops.relayAssignments, 2); // the two relay addresses
    EXPECT_EQ(lobby.ops.named("StoreFallbackWebIP"), QStringList{"StoreFallbackWebIP:10.0.0.5"});
    // The host alone would leave every later account request without a
    // scheme; the service's scheme is put in front.
    EXPECT_EQ(lobby.session.WebBaseURL, QStringLiteral("https://10.0.0.6"));
    EXPECT_EQ(a.LobbyServerIP, before.LobbyServerIP);
    lobby.inboundEncrypted(ctl(0x14) + ctl(4) + "127.3.0.66");
    EXPECT_EQ(a.LobbyServerIP, QStringLiteral("127.3.0.66"));
    EXPECT_EQ(a.S2ServerIP, QStringLiteral("127.3.0.66"));
    EXPECT_EQ(lobby.ops.relayAssignments, 3);
    // Now only 127.3.0.66 is heard.
    lobby.ops.calls.clear();
    lobby.inboundEncrypted(ctl(6) + "xlost");
    EXPECT_TRUE(lobby.ops.calls.isEmpty());
}

// Every ctl(0x0B) sub-code is sent first as plain text, which must do nothing, then encrypted. Sub
// 5 skips two characters and keeps the next eight, so "xxTAG123456789" gives "TAG12345". Sub 6
// skips two characters and keeps the rest. Sub 8 acts only on "1".
TEST(LobbyDispatch, CommandsActOnlyWhenEncrypted) {
    Lobby lobby(QStringLiteral("127.3.0.67"));
    RecordingOps& ops = lobby.ops;
    TLobbySession& s = lobby.session;
    ops.adapters = QStringList{"eth0", "wlan0"};
    const struct {
        int sub;
        QString payload;
        QStringList expected;
    } cases[] = {
        {1, "", {"SetCaptureEnabled:0", "CloseCap"}},
        {2, "", {"SetCaptureEnabled:1", "ChangeAdapter"}},
        {3, "", {"AddToChatScreen:Chat disable for 5 minutes due to spamming."}},
        {5, "xxTAG123456789", {"StoreServerTag:TAG12345"}},
        {6, "zz00041F12AB34", {"RemovePs2Mac:00041F12AB34"}},
        {8, "1", {"UiChangeAdapterToSelect:1"}},
        {8, "2", {}},
        {8, "x", {}},
        {8, "", {}},
        {9, "", {"CloseCap", "SetCaptureEnabled:0"}},
        {0x0A, "", {}},
    };
    for (const auto& c : cases) {
        ops.calls.clear();
        lobby.inboundText(ctl(0x0B) + ctl(c.sub) + c.payload);
        EXPECT_TRUE(ops.calls.isEmpty()) << "plain " << c.sub;
        lobby.inboundEncrypted(ctl(0x0B) + ctl(c.sub) + c.payload);
        EXPECT_EQ(ops.calls, c.expected) << c.sub;
    }
    // Sub 3 has cleared ChatAllowed and stamped ChatBanTime with the fixed clock, which is the
    // start the ban countdown uses.
    EXPECT_FALSE(s.ChatAllowed);
    EXPECT_EQ(s.ChatBanTime, lobby.clock);
    EXPECT_TRUE(s.CapturePaused);
    lobby.inboundEncrypted(ctl(0x0B) + ctl(4));
    EXPECT_TRUE(s.ChatAllowed);
    // Sub 7 sends one reply per adapter name, each led by ctl(0x0B), in list order.
    lobby.inboundEncrypted(ctl(0x0B) + ctl(7));
    EXPECT_EQ(lobby.sent(2), (QByteArrayList{"\x0b"
                                             "eth0",
                                             "\x0b"
                                             "wlan0"}));
}

// In a private message, one character is skipped, then come the sender and the text up to the next
// U+0001. A missing closing U+0001 leaves the text empty, a character outside Latin-1 arrives as
// "?", and blocked senders are dropped. A game update names a known user in any case and is
// reported only when the room name changes. Invitations use the LobbyField rule, so an unclosed
// last field is empty. ctl(0x0A) hands on the whole message as hex.
TEST(LobbyDispatch, OtherOperations) {
    Lobby lobby(QStringLiteral("127.3.0.68"));
    RecordingOps& ops = lobby.ops;
    ops.blocked.insert(QStringLiteral("Troll"));
    lobby.session.Users.UserUpdate(QStringLiteral("Eve"), 3, QLatin1Char('M'), 1);
    ops.listItems.insert(QStringLiteral("Eve"));
    const QString u1 = ctl(1);
    const struct {
        QString text;
        QStringList expected;
    } cases[] = {
        {ctl(9) + "x" + "Bob" + u1 + "hi \u2603" + u1, {"AddPM:Bob|hi ?", "AddNotify:1|Bob"}},
        {ctl(9) + "x" + "Bob" + u1 + "no end", {"AddPM:Bob|", "AddNotify:1|Bob"}},
        {ctl(9) + "x" + "Troll" + u1 + "spam" + u1, {}},
        {ctl(0x0C) + "x" + "y" + u1 + "eve" + u1 + "Room 1" + u1, {"UIGameUpdate:Eve|Room 1"}},
        {ctl(0x0C) + "x" + "y" + u1 + "eve" + u1 + "Room 1" + u1, {}}, // unchanged
        {ctl(0x0C) + "x" + "y" + u1 + "Nobody" + u1 + "R" + u1, {}},
        {ctl(0x11) + ctl(1),
         {"ShowAutoUpdate:A optional TARN update is availabe if you like to update to this new "
          "verison you can click the Update TARN button at the bottom. If you click it TARN "
          "would download new TARN installer program and would automatic launch it."}},
        {ctl(0x11) + "0",
         {"AddToChatScreen:Your version of TARN is the most recent and no new update is "
          "available at the monent."}},
        {ctl(0x13) + "C" + "x;Clan\u00e9;Bob;", {"AddClanInv:Clan\u00e9|Bob"}},
        {ctl(0x13) + "C" + "x;Clan;Bob", {"AddClanInv:Clan|"}},
        {ctl(0x13) + "F" + "Bob", {"AddFriendInv:Bob"}},
        {ctl(0x15) + "C" + "..Wolves",
         {"AddToChatScreen:You are now part of clan Wolves! To view more information about "
          "your clan click the community button in the top menu and click clan."}},
        {ctl(0x15) + "F" + "..Bob",
         {"AddToChatScreen:You are now friends with Bob! To view your friends list click "
          "community button in the top menu and click Friends."}},
        {ctl(0x0A) + "AB", {"AddToRoomList:0a4142"}},
        {ctl(0x04) + "xy", {}},
        {ctl(0x12), {}}, // a ping reply without a ping
    };
    for (const auto& c : cases) {
        ops.calls.clear();
        lobby.inboundText(c.text);
        EXPECT_EQ(ops.calls, c.expected) << c.text.toStdString();
    }
    EXPECT_EQ(lobby.session.Users.find("Eve")->roomname, QStringLiteral("Room 1"));
}

// A tick request with a new tick number is answered with ctl(0x0E) and the number, and one without
// a number is ignored. When the number equals ClientTicks[2], the line stored in ClientSent[2] is
// sent again after ctl(0x0D).
TEST(LobbyDispatch, TickRequestsAndKeepAliveAnswer) {
    Lobby lobby(QStringLiteral("127.3.0.69"));
    TLobbySession& s = lobby.session;
    lobby.inboundText(ctl(0x0D) + "x" + "a7");
    lobby.inboundText(ctl(0x0D) + "x" + "a"); // no tick number: ignored
    s.TickState.ClientTicks[2] = '9';
    s.TickState.ClientSent[2] = QStringLiteral("sent");
    lobby.inboundText(ctl(0x0D) + "x" + "a9");
    EXPECT_EQ(lobby.sent(2), (QByteArrayList{"\x0e"
                                             "7",
                                             "\x0d"
                                             "sent"}));

    s.MissedKeepAlives = 6;
    lobby.ops.statusVisible = true;
    // A keep-alive clears the missed count and hides the status overlay.
    lobby.inboundText(ctl(8));
    EXPECT_EQ(s.MissedKeepAlives, 0);
    EXPECT_FALSE(lobby.ops.statusVisible);
}

} // namespace
