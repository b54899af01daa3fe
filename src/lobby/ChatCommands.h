#pragma once
// The chat's local commands and texts, free of window code: the command
// table ButtonSendClick compares a typed "/" line with, the help text, the
// chat ban countdown, the capture check lines of "/check", the link a click
// on a chat line finds, and the room choices of the room selector.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <span>

namespace tarn {

enum class ChatCommand {
    SnifferState,
    Ping,
    Log,
    DhcpLog,
    Filter,
    Check,
    ShowMacs,
    ArpCache,
    PackStats,
    Options,
    StartNpf,
    StartNpfOnBoot,
    SetupPcsx2,
    Pcsx2Ca,
    PcapVer,
    Help,
    Psp,
};

struct ChatCommandRow {
    const char* Text;
    ChatCommand Command;
    // Compared with the line as typed; every other row with the line in
    // lower case.
    bool AsTyped;
};

// The rows in the order they are compared.
std::span<const ChatCommandRow> ChatCommandTable();

// The command a "/" line names, or nullopt: a "/" line that names none is
// sent as a chat line.
std::optional<ChatCommand> MatchChatCommand(const QString& line);

// "/help": the lines joined by CR LF.
QString ChatHelpText();

// Shown when a typed line paired a console.
QString PairedText();

// The countdown shown for a line typed during a chat ban: while `allowed`
// is false and fewer than 300 seconds lie between `banTime` and `now`
// (either way round); nullopt when the line may be sent.
std::optional<QString> ChatBanNotice(bool allowed, const QDateTime& banTime, const QDateTime& now);
inline constexpr int kChatBanSeconds = 300;

// The state of one capture component, as "/check" reports it.
struct CaptureStatus {
    bool Active = false;
    QString Error;
};
// Game traffic, requests, DHCP, ARP: the four components in this order.
using CaptureStatuses = std::array<CaptureStatus, 4>;
// One line per inactive component, in the order above.
QStringList CaptureCheckLines(const CaptureStatuses& statuses);

// The first "http://" or "https://" link of a chat line, up to the next
// blank or the end of the line; empty when the line has none.
QString FindChatLink(const QString& line);
// The question asked before a link is opened.
QString OpenLinkQuestion(const QString& link);

// The room selector's entries: the room codes in item order and their names.
inline constexpr std::array<int, 4> kChatRoomCodes = {1, 2, 3, 5};
QStringList ChatRoomNames();
// The item of a room code; -1 for a code that is no chat room.
int ChatRoomItem(int room);

// The text size selector: item 0, 1, 2 = 12, 14, 16; -1 for other sizes.
inline constexpr std::array<int, 3> kChatFontSizes = {12, 14, 16};
int ChatFontSizeItem(int size);

// Texts of this system where the Windows originals would mislead on Linux:
// "/start npf" asks for the capture rights instead of starting a driver.
QString StartNpfText();
// A command whose module is not running (the LAN bridge failed to start).
QString BridgeMissingText();

} // namespace tarn
