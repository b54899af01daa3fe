// The chat without its window: the command table and its case rule, the
// help text, the ban countdown, the capture check lines, links in chat
// lines, the chat area's lines and what it draws, the bounded room
// histories, the sent-line history, and the relay ping reports.
#include "LobbyTestSupport.h"

#include "lobby/ChatCommands.h"
#include "lobby/ChatHistory.h"
#include "lobby/LobbyProtocol.h"

#include <gtest/gtest.h>

using namespace tarn;
using namespace tarn::testing;

namespace {

// MatchChatCommand compares the whole typed line with each table row. Every command matches in any
// letter case except the one as-typed row, "/start npf on boot", which matches only in that exact
// spelling. A leading or trailing blank, extra letters, a bare slash or an unknown command names
// no command.
TEST(ChatCommands, TypedLinesNameTheirCommands) {
    struct Case {
        const char* typed;
        std::optional<ChatCommand> command;
    };
    const Case cases[] = {
        {"/snifferstate", ChatCommand::SnifferState},
        {"/ping", ChatCommand::Ping},
        {"/log", ChatCommand::Log},
        {"/dhcplog", ChatCommand::DhcpLog},
        {"/filter", ChatCommand::Filter},
        {"/check", ChatCommand::Check},
        {"/showmacs", ChatCommand::ShowMacs},
        {"/arpcache", ChatCommand::ArpCache},
        {"/packstats", ChatCommand::PackStats},
        {"/options", ChatCommand::Options},
        {"/start npf", ChatCommand::StartNpf},
        {"/start npf on boot", ChatCommand::StartNpfOnBoot},
        {"/setup pcsx2", ChatCommand::SetupPcsx2},
        {"/pcsx2 ca", ChatCommand::Pcsx2Ca},
        {"/pcap ver", ChatCommand::PcapVer},
        {"/help", ChatCommand::Help},
        {"/psp", ChatCommand::Psp},
        // Any case works, except for "/start npf on boot".
        {"/PACKSTATS", ChatCommand::PackStats},
        {"/Help", ChatCommand::Help},
        {"/START NPF", ChatCommand::StartNpf},
        {"/Setup PCSX2", ChatCommand::SetupPcsx2},
        {"/PCAP VER", ChatCommand::PcapVer},
        {"/START NPF ON BOOT", std::nullopt},
        {"/start npf ON BOOT", std::nullopt},
        {"/Start npf on boot", std::nullopt},
        // Whole lines only.
        {"/help ", std::nullopt},
        {" /help", std::nullopt},
        {"/pingx", std::nullopt},
        {"/", std::nullopt},
        {"/me waves", std::nullopt},
    };
    // The typed text follows a failed expectation so that the failing row is named in the output.
    for (const Case& c : cases)
        EXPECT_EQ(MatchChatCommand(QString::fromUtf8(c.typed)), c.command) << c.typed;
    // The table keeps its order and its one as-typed row.
    const auto table = ChatCommandTable();
    ASSERT_EQ(table.size(), 17u);
    EXPECT_STREQ(table.front().Text, "/snifferstate");
    EXPECT_STREQ(table.back().Text, "/psp");
    int asTyped = 0;
    for (const ChatCommandRow& row : table)
        asTyped += row.AsTyped ? 1 : 0;
    EXPECT_EQ(asTyped, 1);
}

// The help text is compared character for character, with CR LF between entries and no line ending
// after the last one, so any change to its wording or spelling fails here.
TEST(ChatCommands, HelpTextIsExact) {
    EXPECT_EQ(ChatHelpText(),
              QStringLiteral(
                  "Here list of commands\r\n"
                  "/showmacs shows your console mac adddresses if detected\r\n"
                  "/snifferstate shows the status of the sniffer components.\r\n"
                  "/packstats shows counts on game packets forwarded and injected\r\n"
                  "/options open up the options form\r\n"
                  "/ping shows ping you have with game traffic server note this is not 100% "
                  "accurate it can sometimes show higher ping than you have with server.\r\n"
                  "/setup pcsx2. This command automaticlly fetchs PCSX2 selected adapter in dev9 "
                  "plugin.\r\n"
                  "/pcsx2 ca. This command configures PCSX2 with best settings for Combined "
                  "Assault. Note it would reboot your PCSX2.\r\n"
                  "/psp. Shows information about PSP Sniffer state"));
}

// ChatBanNotice gives the whole seconds left of a 300-second ban, or nothing when chat is allowed
// or the ban has run out. For example, 100 seconds after the ban gives 200, 299 gives 1, and 300
// gives nothing. A clock 10 seconds behind the ban gives 290, the same as 10 seconds after it, so
// the gap between the two times counts whichever way it runs.
TEST(ChatCommands, BanCountdown) {
    const QDateTime ban(QDate(2026, 1, 1), QTime(12, 0, 0));
    struct Case {
        bool allowed;
        int after; // seconds after the ban (negative: the clock went back)
        std::optional<int> left;
    };
    const Case cases[] = {
        {true, 10, std::nullopt},   {false, 0, 300},
        {false, 100, 200},          {false, 299, 1},
        {false, 300, std::nullopt}, {false, 4000, std::nullopt},
        {false, -10, 290},
    };
    for (const Case& c : cases) {
        const auto notice = ChatBanNotice(c.allowed, ban, ban.addSecs(c.after));
        if (!c.left) {
            EXPECT_FALSE(notice) << c.after;
            continue;
        }
        ASSERT_TRUE(notice) << c.after;
        EXPECT_EQ(*notice, QStringLiteral("Due to misbehaving you can not type until ") +
                               QString::number(*c.left) + QStringLiteral(" Seconds"));
    }
    // Part of a second does not count.
    EXPECT_EQ(ChatBanNotice(false, ban, ban.addMSecs(100999)),
              QStringLiteral("Due to misbehaving you can not type until 200 Seconds"));
}

// CaptureStatuses holds four entries, each an active flag and an error text. By position they are
// named Game Sniffer, Game Fetcher, Dhcp and Arp Sniffer. Only inactive entries give a line, in
// entry order, as "<name> Inactive. Error <text>"; an empty error leaves the line ending in "Error
// ".
TEST(ChatCommands, CheckNamesEachInactiveCaptureInOrder) {
    CaptureStatuses all{{{true, {}}, {true, {}}, {true, {}}, {true, {}}}};
    EXPECT_TRUE(CaptureCheckLines(all).isEmpty());
    CaptureStatuses some{{{false, "no device"}, {true, {}}, {false, {}}, {false, "denied"}}};
    EXPECT_EQ(CaptureCheckLines(some),
              (QStringList{"Game Sniffer Inactive. Error no device", "Dhcp Inactive. Error ",
                           "Arp Sniffer Inactive. Error denied"}));
    CaptureStatuses fetcher{{{true, {}}, {false, "x"}, {true, {}}, {true, {}}}};
    EXPECT_EQ(CaptureCheckLines(fetcher), QStringList{"Game Fetcher Inactive. Error x"});
}

TEST(ChatCommands, LinksInChatLines) {
    const std::pair<const char*, const char*> cases[] = {
        {"12:00:01 Bob: see http://tarn.test/a?b=c ok", "http://tarn.test/a?b=c"},
        {"https://x.test/path", "https://x.test/path"},
        {"a https://first.test b http://second.test", "https://first.test"},
        {"a http://first.test b https://second.test", "http://first.test"},
        {"no link here", ""},
        {"ftp://x.test", ""},
        {"HTTP://upper.test", ""},
        {"http://", "http://"},
        {"xhttps://glued.test\tand tab", "https://glued.test\tand"},
    };
    for (const auto& [line, link] : cases)
        EXPECT_EQ(FindChatLink(QString::fromUtf8(line)), QString::fromUtf8(link)) << line;
    EXPECT_EQ(OpenLinkQuestion("http://a.test"),
              "Detected you click on messsage with this link http://a.test. Do you wish to open "
              "this link in your web browser?");
}

// ChatRoomItem maps room numbers 1, 2, 3 and 5 to list items 0 to 3, and any other number, 4
// included, to -1. ChatFontSizeItem maps sizes 12, 14 and 16 to items 0 to 2 and any other size to
// -1.
TEST(ChatCommands, RoomsAndTextSizes) {
    EXPECT_EQ(ChatRoomNames(), (QStringList{"SOCOM2", "SOCOM3/CA", "General Chat", "SOCOM PSP"}));
    const std::pair<int, int> rooms[] = {{1, 0}, {2, 1}, {3, 2}, {5, 3}, {4, -1}, {0, -1}, {6, -1}};
    for (const auto& [room, item] : rooms)
        EXPECT_EQ(ChatRoomItem(room), item) << room;
    const std::pair<int, int> sizes[] = {{12, 0}, {14, 1}, {16, 2}, {13, -1}, {0, -1}};
    for (const auto& [size, item] : sizes)
        EXPECT_EQ(ChatFontSizeItem(size), item) << size;
}

// ChatDisplayLines splits on CR LF, a lone CR, a lone LF and U+2029, and keeps empty lines. Empty
// text gives one empty line, and a closing CR LF leaves an empty last line.
TEST(ChatLines, DisplayLinesSplitAndCut) {
    EXPECT_EQ(ChatDisplayLines(""), QStringList{""});
    EXPECT_EQ(ChatDisplayLines("a\r\nb\rc\nd\u2029e"), (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(ChatDisplayLines("a\r\n"), (QStringList{"a", ""}));
    EXPECT_EQ(ChatDisplayLines("a\n\nb"), (QStringList{"a", "", "b"}));
    // The text view's frame marks would split a line; they are replaced.
    EXPECT_EQ(ChatDisplayLines(QStringView(u"x\uFDD0y\uFDD1").toString()),
              QStringList{QStringView(u"x\uFFFDy\uFFFD").toString()});
    // A line past the limit is cut, never inside a surrogate pair.
    const QString longLine(5000, QLatin1Char('w'));
    // The 5000-character line is cut to kMaxChatLineChars, and the text after the LF stays a line
    // of its own.
    EXPECT_EQ(ChatDisplayLines(longLine + "\nnext"),
              (QStringList{QString(kMaxChatLineChars, QLatin1Char('w')), "next"}));
    // The high half of the emoji's surrogate pair sits at index kMaxChatLineChars - 1, the last
    // one a full-length cut would keep. The cut stops one character short instead, dropping the
    // whole pair rather than leaving a lone high surrogate.
    const QString pairAtCut = QString(kMaxChatLineChars - 1, QLatin1Char('w')) +
                              QStringView(u"\U0001F600tail").toString();
    const QString cut = ChatDisplayLines(pairAtCut).first();
    EXPECT_EQ(cut.size(), kMaxChatLineChars - 1);
    EXPECT_FALSE(cut.back().isHighSurrogate());
}

// What the chat area draws, replayed on a plain text: appending each
// pending text to what was drawn gives the lines joined by LF.
struct Drawn {
    QString text;
    int draws = 0;
    // TakePending hands over the changes gathered since the last take, and an empty result counts
    // as no draw. A reset replaces the drawn text with all lines joined by LF; otherwise Append is
    // added to the end. Comparing text with lines().join('\n') therefore checks that the appends
    // and the resets agree.
    void take(TChatLines& lines) {
        const TChatLines::Pending p = lines.TakePending();
        if (p.empty())
            return;
        ++draws;
        text = p.Reset ? lines.lines().join('\n') : text + p.Append;
    }
};

// TChatLines keeps an empty line at the end, and LastChatLine returns the line before it. Both
// adds are gathered into one pending change, so the single draw ends in the LF of the closing
// empty line.
TEST(ChatLines, TheAreaAlwaysEndsWithAnEmptyLine) {
    TChatLines lines;
    Drawn drawn;
    EXPECT_EQ(lines.LastChatLine(), "");
    lines.AddToChatScreen("one");
    EXPECT_EQ(lines.lines(), (QStringList{"one", ""}));
    EXPECT_EQ(lines.LastChatLine(), "one");
    lines.AddToChatScreen("two\r\nthree");
    EXPECT_EQ(lines.lines(), (QStringList{"one", "two", "three", ""}));
    EXPECT_EQ(lines.LastChatLine(), "three");
    drawn.take(lines);
    EXPECT_EQ(drawn.text, "one\ntwo\nthree\n");
    EXPECT_EQ(drawn.draws, 1);

    // The LAN bridge's lines: a line, then an empty one, as they stand.
    lines.AddLine("advice");
    lines.AddLine("");
    EXPECT_EQ(lines.lines(), (QStringList{"one", "two", "three", "", "advice", ""}));
    // Holds matches whole lines only, so a prefix or a text that spans two lines is not found.
    EXPECT_TRUE(lines.Holds("advice"));
    EXPECT_FALSE(lines.Holds("advic"));
    EXPECT_FALSE(lines.Holds("advice\nmore"));
    // A line the bridge left open is kept; the message follows it.
    lines.AddLine("open");
    // AddToChatScreen fills the closing empty line when there is one, as it did after "one". Here
    // the last line is "open", so "after" is appended behind it and a new empty line is added.
    lines.AddToChatScreen("after");
    EXPECT_EQ(lines.lines().mid(5), (QStringList{"", "open", "after", ""}));
    drawn.take(lines);
    EXPECT_EQ(drawn.text, lines.lines().join('\n'));

    // A room's history with an empty closing line, drawn anew.
    lines.ShowHistory({"h1", "h2"});
    EXPECT_EQ(lines.lines(), (QStringList{"h1", "h2", ""}));
    drawn.take(lines);
    EXPECT_EQ(drawn.text, "h1\nh2\n");
    lines.ShowHistory({});
    EXPECT_EQ(lines.lines(), QStringList{""});
    EXPECT_EQ(lines.LastChatLine(), ""); // one line: nothing to compare with
    // Clear leaves no lines, so the next draw holds "first" alone, with no trailing LF because
    // AddLine adds no closing empty line.
    lines.Clear();
    lines.AddLine("first");
    drawn.take(lines);
    EXPECT_EQ(drawn.text, "first");
}

// lines() is capped at kChatHistoryLines (K), and the closing empty line is one of them, so K - 1
// messages remain. After 3K messages numbered 0 to 3K-1, the oldest kept is 2K+1 and the newest is
// 3K-1, all drawn in one pending change.
TEST(ChatLines, AFloodIsDrawnOnceAndKeepsTheNewestLines) {
    TChatLines lines;
    Drawn drawn;
    for (int i = 0; i < 3 * kChatHistoryLines; ++i)
        lines.AddToChatScreen(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(lines.lines().size(), kChatHistoryLines);
    EXPECT_EQ(lines.lines().first(), QStringLiteral("line %1").arg(2 * kChatHistoryLines + 1));
    EXPECT_EQ(lines.LastChatLine(), QStringLiteral("line %1").arg(3 * kChatHistoryLines - 1));
    drawn.take(lines);
    EXPECT_EQ(drawn.draws, 1);
    EXPECT_EQ(drawn.text, lines.lines().join('\n'));
    drawn.take(lines);
    EXPECT_EQ(drawn.draws, 1); // nothing new
    // Hostile lengths are cut.
    lines.AddToChatScreen(QString(100000, QLatin1Char('x')));
    EXPECT_EQ(lines.LastChatLine().size(), kMaxChatLineChars);
}

// TRoomHistories keeps histories only for rooms 1, 2, 3 and 5. Lines for other room numbers, and
// empty lines, are dropped without error.
TEST(RoomHistories, FourRoomsBoundedOldestDropped) {
    TRoomHistories h;
    for (int room : {0, 1, 2, 3, 4, 5, 6, -1})
        h.Add(room, QStringLiteral("in %1").arg(room));
    h.Add(3, QString()); // empty lines are not kept
    for (int room : {1, 2, 3, 5})
        EXPECT_EQ(h.History(room), QStringList{QStringLiteral("in %1").arg(room)}) << room;
    for (int room : {0, 4, 6, -1})
        EXPECT_TRUE(h.History(room).isEmpty()) << room;

    // Room 1 already holds "in 1", so after K + 7 more lines it has seen K + 8. K are kept and 8
    // are counted as dropped, which leaves "l7" as the oldest. Room 2 is untouched.
    for (int i = 0; i < kChatHistoryLines + 7; ++i)
        h.Add(1, QStringLiteral("l%1").arg(i));
    EXPECT_EQ(h.History(1).size(), kChatHistoryLines);
    EXPECT_EQ(h.Dropped(1), 8); // "in 1" and l0..l6
    EXPECT_EQ(h.History(1).first(), "l7");
    EXPECT_EQ(h.History(2).size(), 1);
    // Stored history lines are cut to kMaxChatLineChars as well.
    h.Add(5, QString(9000, QLatin1Char('y')));
    EXPECT_EQ(h.History(5).last().size(), kMaxChatLineChars);
    // Clear empties every room and sets every drop count back to zero.
    h.Clear();
    for (int room : {1, 2, 3, 5}) {
        EXPECT_TRUE(h.History(room).isEmpty());
        EXPECT_EQ(h.Dropped(room), 0);
    }
}

// After n adds the cursor is n, one past the last line. Up steps back and returns that line, and
// Down steps forward. Neither moves past the first or last line; at the end they return nothing.
// Tracing a, b, c: Up gives c, b, a and then nothing; Down gives b, c and then nothing, leaving
// the cursor at 2.
TEST(SentLines, UpAndDownWalkTheSentLines) {
    TSentLines s;
    EXPECT_FALSE(s.Up());
    EXPECT_FALSE(s.Down());
    s.Add("a");
    s.Add("b");
    s.Add("c");
    EXPECT_EQ(s.cursor(), 3);
    EXPECT_FALSE(s.Down());
    EXPECT_EQ(s.Up(), "c");
    EXPECT_EQ(s.Up(), "b");
    EXPECT_EQ(s.Up(), "a");
    EXPECT_FALSE(s.Up());
    EXPECT_EQ(s.Down(), "b");
    EXPECT_EQ(s.Down(), "c");
    EXPECT_FALSE(s.Down()); // the cursor stays on the last line
    EXPECT_EQ(s.cursor(), 2);
    s.Add("d"); // a send puts the cursor after the last line again
    EXPECT_EQ(s.cursor(), 4);
    EXPECT_EQ(s.Up(), "d");
    // The list is capped at kSentLines, so the oldest lines are dropped and the newest line stays
    // last.
    for (int i = 0; i < kSentLines + 10; ++i)
        s.Add(QString::number(i));
    EXPECT_EQ(s.lines().size(), kSentLines);
    EXPECT_EQ(s.lines().last(), QString::number(kSentLines + 9));
}

// A reply is reported only while its ping time is valid, as the elapsed milliseconds. Port 30122
// uses S2PingTime and reports server #1; port 30123 uses CaPingTime and reports server #2. Each
// report clears its time, so a second reply to the same ping is not shown.
TEST(RelayPing, EachPingIsReportedOnceAndStrayRepliesNever) {
    Lobby lobby(QStringLiteral("127.3.57.1"));
    TLobbySession& s = lobby.session;
    // No ping sent: replies from anywhere are not reported.
    lobby.inbound(RelayPingReply(), 30122);
    lobby.inbound(RelayPingReply(), 30123);
    s.NgtServerUDPRead(RelayPingReply(), QStringLiteral("203.0.113.9"), 30122);
    EXPECT_TRUE(lobby.ops.calls.isEmpty()) << lobby.ops.calls.join(", ").toStdString();

    // The clock is fixed, so setting the ping times 30 and 45 ms back gives exactly those figures
    // in the reports.
    s.S2PingTime = lobby.clock.addMSecs(-30);
    s.CaPingTime = lobby.clock.addMSecs(-45);
    lobby.inbound(RelayPingReply(), 30123);
    lobby.inbound(RelayPingReply(), 30123); // a second reply to the same ping
    lobby.inbound(RelayPingReply(), 30122);
    lobby.inbound(RelayPingReply(), 30122);
    EXPECT_EQ(lobby.ops.calls, (QStringList{"AddToChatScreen:Your ping with game server #2 45",
                                            "AddToChatScreen:Your ping with game server #1 30"}));
    EXPECT_FALSE(s.S2PingTime.isValid());
    EXPECT_FALSE(s.CaPingTime.isValid());
}

} // namespace
