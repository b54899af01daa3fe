/*
 * Registers named JSON queries on a test probe so a test can read or drive the running program.
 * Each query is a capture-less lambda that takes the request array and returns a JSON value.
 * Element 0 of the request is the query name and later elements are its arguments. No lambda keeps
 * state, so every call reads the globals as they are at that moment. Several queries only report
 * fields of the main window, the LAN bridge, the options dialog or the PSP module, leaving out
 * what belongs to a part that does not exist. Others act, and failures are thrown as
 * std::runtime_error.
 */
#include "ProbeQueries.h"

#include "ClientSettings.h"
#include "EmulatorWiring.h"
#include "TestProbe.h"
#include "bridge/PspAdHoc.h"
#include "bridge/SnifferModule.h"
#include "common/ServerAddresses.h"
#include "common/UdpSocket.h"
#include "community/ChatView.h"
#include "community/mainUI.h"
#include "emulator/Pcsx2.h"
#include "emulator/mpi.h"
#include "gui/Registry.h"
#include "platform/RemovableDrives.h"
#include "options.h"

#include <QAction>
#include <QApplication>
#include <QJsonObject>

#include <stdexcept>

namespace tarn {

void RegisterProbeQueries(TTestProbe& probe) {
    probe.add(QStringLiteral("session"), [](const QJsonArray&) -> QJsonValue {
        QJsonObject o;
        TFormMain* main = Globals().FormMain;
        // With no main window the answer is an empty object, which a test can tell apart from a
        // logged-out session whose loggedIn is false.
        if (!main)
            return o;
        const TLobbySession& s = *main->session();
        // Server addresses come from the shared ServerAddresses(), not from the session object.
        const TServerAddresses& a = ServerAddresses();
        o.insert(QStringLiteral("loggedIn"), s.IsLoggedIn);
        o.insert(QStringLiteral("currentUser"), s.CurrentUser);
        o.insert(QStringLiteral("myChatRoom"), s.MyChatRoom);
        o.insert(QStringLiteral("missedKeepAlives"), s.MissedKeepAlives);
        o.insert(QStringLiteral("webBaseURL"), s.WebBaseURL);
        o.insert(QStringLiteral("lobbyServerIP"), a.LobbyServerIP);
        o.insert(QStringLiteral("s2ServerIP"), a.S2ServerIP);
        o.insert(QStringLiteral("caServerIP"), a.CaServerIP);
        o.insert(QStringLiteral("pspServerIP"), a.PspServerIP);
        // lobbyPort is the local port that the session's NgtServer socket is bound to.
        o.insert(QStringLiteral("lobbyPort"), static_cast<int>(s.NgtServer.localPort()));
        return o;
    });
    // The map pack installer, as its menu command opens it.
    probe.add(QStringLiteral("mapPackInstaller"),
              [](const QJsonArray&) -> QJsonValue { return ShowMapPackInstaller()->objectName(); });
    // Folders that count as removable drives: ["removableDrives", folder...].
    probe.add(QStringLiteral("removableDrives"), [](const QJsonArray& request) -> QJsonValue {
        // Every element after the name is taken as a folder, and a non-string element becomes an
        // empty string through toString(). With no folders an empty list is passed. The answer is
        // always true.
        QStringList roots;
        for (qsizetype i = 1; i < request.size(); ++i)
            roots << request.at(i).toString();
        platform::SetExtraRemovableDriveRoots(roots);
        return true;
    });
    // ["emulator"], ["emulator", "setup"] ("/setup pcsx2") or ["emulator", "ca"]
    // ("/pcsx2 ca"): runs the command, then tells the adapter setting.
    probe.add(QStringLiteral("emulator"), [](const QJsonArray& request) -> QJsonValue {
        // A missing or empty argument runs nothing and only reports the setting. An unknown
        // argument throws before any command runs.
        const QString command = request.size() > 1 ? request.at(1).toString() : QString();
        // Each command gets hooks built at this moment from the global references.
        if (command == QLatin1String("setup"))
            Pcsx2SetupAdapter(EmulatorHooks());
        else if (command == QLatin1String("ca"))
            Pcsx2ConfigureCa(EmulatorHooks());
        else if (!command.isEmpty())
            throw std::runtime_error("unknown emulator command");
        QJsonObject o;
        // This is read after the command, so it shows the adapter setting as the command left it.
        o.insert(QStringLiteral("adapterName"), ClientSettings.adapterName());
        return o;
    });
    // ["trigger", name]: runs the menu command (QAction) of that name.
    probe.add(QStringLiteral("trigger"), [](const QJsonArray& request) -> QJsonValue {
        const QString name = request.size() > 1 ? request.at(1).toString() : QString();
        // Every top-level widget is searched, with findChildren matching actions by object name.
        // The first enabled match is triggered and the search stops there.
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QAction* action : top->findChildren<QAction*>(name))
                if (action->isEnabled()) {
                    action->trigger();
                    return true;
                }
        // Reached when no action has the name, or when every action that has it is disabled. The
        // message carries the name.
        throw std::runtime_error("no enabled action named " + name.toStdString());
    });
    // The chat's own state: the room histories, the sent lines, the chat ban
    // and how often the chat area was drawn.
    probe.add(QStringLiteral("chat"), [](const QJsonArray&) -> QJsonValue {
        QJsonObject o;
        TFormMain* main = Globals().FormMain;
        if (!main)
            return o;
        const TChatView& chat = *main->ChatView;
        QJsonObject rooms;
        // Rooms are listed from kChatRoomCodes. Each code becomes a string key because JSON object
        // keys are strings.
        for (int room : kChatRoomCodes)
            rooms.insert(QString::number(room),
                         QJsonArray::fromStringList(chat.roomHistories().History(room)));
        o.insert(QStringLiteral("rooms"), rooms);
        o.insert(QStringLiteral("sent"), QJsonArray::fromStringList(chat.sentLines().lines()));
        o.insert(QStringLiteral("chatAllowed"), main->session()->ChatAllowed);
        o.insert(QStringLiteral("draws"), chat.drawCount());
        return o;
    });
    probe.add(QStringLiteral("bridge"), [](const QJsonArray&) -> QJsonValue {
        QJsonObject o;
        TDataModule2* b = Globals().DataModule2;
        if (!b)
            return o;
        // CaptureEnabled is a global flag, reported beside the module's own fields.
        o.insert(QStringLiteral("captureEnabled"), CaptureEnabled);
        o.insert(QStringLiteral("ps2MacList"), QJsonArray::fromStringList(b->Ps2MacList));
        // The counters are atomics read with separate loads, so packetsIn and packetsOut are not
        // one snapshot. Both are widened to qint64 for JSON.
        o.insert(QStringLiteral("packetsIn"), static_cast<qint64>(b->BridgePacketsIn.load()));
        o.insert(QStringLiteral("packetsOut"), static_cast<qint64>(b->BridgePacketsOut.load()));
        o.insert(QStringLiteral("packStats"), b->PackStats());
        o.insert(QStringLiteral("gameName"), b->GameStats.GameName);
        o.insert(QStringLiteral("timerActive"), b->BridgeTimer->isActive());
        o.insert(QStringLiteral("relayPort"), static_cast<int>(b->UdpGame->localPort()));
        o.insert(QStringLiteral("dhcpLog"), QJsonArray::fromStringList(b->DhcpLog));
        o.insert(QStringLiteral("pairCodes"), QJsonArray::fromStringList(b->PairCodes));
        // welcomeRooms is true only when both the S2 and the CA room templates are non-empty.
        o.insert(QStringLiteral("welcomeRooms"),
                 !b->S2RoomTemplate.empty() && !b->CaRoomTemplate.empty());
        QJsonObject captures;
        // The four captures are cast to their common base TCustomSnoop so one loop reads them all.
        // Each is keyed by its objectName, so two captures sharing a name would leave a single
        // entry.
        for (TCustomSnoop* c :
             {static_cast<TCustomSnoop*>(b->GameTraffic), static_cast<TCustomSnoop*>(b->UDPRQs),
              static_cast<TCustomSnoop*>(b->DHCP), static_cast<TCustomSnoop*>(b->Arp)}) {
            QJsonObject one;
            one.insert(QStringLiteral("active"), c->Active());
            one.insert(QStringLiteral("adapterIndex"), c->AdapterIndex());
            one.insert(QStringLiteral("error"), c->Error());
            captures.insert(c->objectName(), one);
        }
        o.insert(QStringLiteral("captures"), captures);
        QJsonArray consoles;
        // With no console table the consoles array stays empty.
        if (auto table = b->Consoles()) {
            for (std::size_t i = 0; i < table->count(); ++i) {
                const TConsoleInfo& slot = table->Slots[i];
                QJsonObject one;
                // MacStrings is read with the same index as Slots, so the two run in parallel.
                one.insert(QStringLiteral("mac"), QString::fromStdString(table->MacStrings[i]));
                const std::uint32_t ip = slot.Ps2Ip.load();
                // The octets are taken in memory order, not numeric order. The dotted text
                // therefore reads the usual way when the address is stored in network byte order.
                const auto* octets = reinterpret_cast<const std::uint8_t*>(&ip);
                one.insert(QStringLiteral("ip"), QStringLiteral("%1.%2.%3.%4")
                                                     .arg(octets[0])
                                                     .arg(octets[1])
                                                     .arg(octets[2])
                                                     .arg(octets[3]));
                one.insert(QStringLiteral("relay"), slot.GameServerIp());
                one.insert(QStringLiteral("port"), slot.GamePort());
                one.insert(QStringLiteral("packets"), static_cast<qint64>(slot.PacketCount.load()));
                one.insert(QStringLiteral("arps"), static_cast<qint64>(slot.ArpCount.load()));
                consoles.append(one);
            }
        }
        o.insert(QStringLiteral("consoles"), consoles);
        return o;
    });
    probe.add(QStringLiteral("options"), [](const QJsonArray&) -> QJsonValue {
        QJsonObject o;
        // The settings as the program holds them (saved or not).
        o.insert(QStringLiteral("adapterName"), ClientSettings.adapterName());
        o.insert(QStringLiteral("pspAdapterName"), ClientSettings.pspAdapterName());
        o.insert(QStringLiteral("nonGamePort"), ClientSettings.nonGamePort());
        o.insert(QStringLiteral("gameTrafficPort"), ClientSettings.gameTrafficPort());
        o.insert(QStringLiteral("pmFocus"), ClientSettings.pmFocus());
        // The settings above are reported even when the options dialog does not exist. The
        // dialog's adapter-list fields are added only when it does.
        TFormOptions* d = Globals().FormOptions;
        if (!d)
            return o;
        o.insert(QStringLiteral("adapterListBuilt"), d->AdapterListBuilt());
        o.insert(QStringLiteral("currentAdapterIndex"), d->CurrentAdapterIndex());
        QJsonArray names;
        // Only the adapter names of the dialog's list are reported, in list order.
        for (const TNicRec& entry : d->AdapterList())
            names.append(entry.AdapterName);
        o.insert(QStringLiteral("adapterNames"), names);
        return o;
    });
    probe.add(QStringLiteral("psp"), [](const QJsonArray&) -> QJsonValue {
        QJsonObject o;
        TPspAdHocModule* p = Globals().PspAdHocModule;
        if (!p)
            return o;
        // Apart from the MAC list and the atomic counters, the fields come from the module's
        // CapTime1 capture and its PspSock socket.
        o.insert(QStringLiteral("active"), p->CapTime1->active());
        o.insert(QStringLiteral("device"), p->CapTime1->OpenedDevice());
        o.insert(QStringLiteral("adapterIndex"), p->CapTime1->AdapterIndex());
        o.insert(QStringLiteral("filter"), p->CapTime1->Filter());
        o.insert(QStringLiteral("error"), p->CapTime1->Error());
        o.insert(QStringLiteral("pspMacList"), QJsonArray::fromStringList(p->PspMacList));
        o.insert(QStringLiteral("packetsIn"), static_cast<qint64>(p->PacketsIn.load()));
        o.insert(QStringLiteral("packetsOut"), static_cast<qint64>(p->PacketsOut.load()));
        o.insert(QStringLiteral("state"), p->GetState());
        o.insert(QStringLiteral("socketPort"), static_cast<int>(p->PspSock->localPort()));
        return o;
    });
}

} // namespace tarn
