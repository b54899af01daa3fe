#include "lobby/ChatCommands.h"

#include <cstdlib>

namespace tarn {
namespace {

const ChatCommandRow kRows[] = {
    {"/snifferstate", ChatCommand::SnifferState, false},
    {"/ping", ChatCommand::Ping, false},
    {"/log", ChatCommand::Log, false},
    {"/dhcplog", ChatCommand::DhcpLog, false},
    {"/filter", ChatCommand::Filter, false},
    {"/check", ChatCommand::Check, false},
    {"/showmacs", ChatCommand::ShowMacs, false},
    {"/arpcache", ChatCommand::ArpCache, false},
    {"/packstats", ChatCommand::PackStats, false},
    {"/options", ChatCommand::Options, false},
    {"/start npf", ChatCommand::StartNpf, false},
    {"/start npf on boot", ChatCommand::StartNpfOnBoot, true},
    {"/setup pcsx2", ChatCommand::SetupPcsx2, false},
    {"/pcsx2 ca", ChatCommand::Pcsx2Ca, false},
    {"/pcap ver", ChatCommand::PcapVer, false},
    {"/help", ChatCommand::Help, false},
    {"/psp", ChatCommand::Psp, false},
};

} // namespace

std::span<const ChatCommandRow> ChatCommandTable() {
    return kRows;
}

std::optional<ChatCommand> MatchChatCommand(const QString& line) {
    const QString lower = line.toLower();
    for (const ChatCommandRow& row : kRows)
        if ((row.AsTyped ? line : lower) == QLatin1String(row.Text))
            return row.Command;
    return std::nullopt;
}

QString ChatHelpText() {
    const QStringList lines = {
        QStringLiteral("Here list of commands"),
        QStringLiteral("/showmacs shows your console mac adddresses if detected"),
        QStringLiteral("/snifferstate shows the status of the sniffer components."),
        QStringLiteral("/packstats shows counts on game packets forwarded and injected"),
        QStringLiteral("/options open up the options form"),
        QStringLiteral("/ping shows ping you have with game traffic server note this is not 100% "
                       "accurate it can sometimes show higher ping than you have with server."),
        QStringLiteral("/setup pcsx2. This command automaticlly fetchs PCSX2 selected adapter in "
                       "dev9 plugin."),
        QStringLiteral("/pcsx2 ca. This command configures PCSX2 with best settings for Combined "
                       "Assault. Note it would reboot your PCSX2."),
        QStringLiteral("/psp. Shows information about PSP Sniffer state"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

QString PairedText() {
    return QStringLiteral("PS2 Successfully Paired with TARN!");
}

std::optional<QString> ChatBanNotice(bool allowed, const QDateTime& banTime, const QDateTime& now) {
    if (allowed)
        return std::nullopt;
    // Whole seconds between the two times, whichever comes first: a clock
    // set back does not lengthen the ban.
    const qint64 passed = std::llabs(banTime.secsTo(now));
    if (passed >= kChatBanSeconds)
        return std::nullopt;
    return QStringLiteral("Due to misbehaving you can not type until ") +
           QString::number(kChatBanSeconds - passed) + QStringLiteral(" Seconds");
}

QStringList CaptureCheckLines(const CaptureStatuses& statuses) {
    static const char* const kNames[] = {"Game Sniffer Inactive. Error ",
                                         "Game Fetcher Inactive. Error ", "Dhcp Inactive. Error ",
                                         "Arp Sniffer Inactive. Error "};
    QStringList lines;
    for (std::size_t i = 0; i < statuses.size(); ++i)
        if (!statuses[i].Active)
            lines.append(QLatin1String(kNames[i]) + statuses[i].Error);
    return lines;
}

QString FindChatLink(const QString& line) {
    const qsizetype plain = line.indexOf(QLatin1String("http://"));
    const qsizetype secure = line.indexOf(QLatin1String("https://"));
    qsizetype start = plain;
    if (start < 0 || (secure >= 0 && secure < start))
        start = secure;
    if (start < 0)
        return {};
    const qsizetype end = line.indexOf(QLatin1Char(' '), start);
    return end < 0 ? line.mid(start) : line.mid(start, end - start);
}

QString OpenLinkQuestion(const QString& link) {
    return QStringLiteral("Detected you click on messsage with this link ") + link +
           QStringLiteral(". Do you wish to open this link in your web browser?");
}

QStringList ChatRoomNames() {
    return {QStringLiteral("SOCOM2"), QStringLiteral("SOCOM3/CA"), QStringLiteral("General Chat"),
            QStringLiteral("SOCOM PSP")};
}

int ChatRoomItem(int room) {
    for (std::size_t i = 0; i < kChatRoomCodes.size(); ++i)
        if (kChatRoomCodes[i] == room)
            return static_cast<int>(i);
    return -1;
}

int ChatFontSizeItem(int size) {
    for (std::size_t i = 0; i < kChatFontSizes.size(); ++i)
        if (kChatFontSizes[i] == size)
            return static_cast<int>(i);
    return -1;
}

QString StartNpfText() {
    return QStringLiteral(
        "TARN is asking for the capture rights (cap_net_raw and cap_net_admin) for its program "
        "file. Once they are granted you need to reboot TARN. The rights stay with the file, so "
        "you do not need to grant them again after the computer restarts.");
}

QString BridgeMissingText() {
    return QStringLiteral("The LAN bridge is not running, so TARN cannot answer this command. "
                          "Start TARN again; if this message stays, the capture library could "
                          "not be loaded.");
}

} // namespace tarn
