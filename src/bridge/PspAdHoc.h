#pragma once
// TPspAdHocModule: the PSP ad-hoc bridge. Every frame whose source MAC is one
// of the user's PSPs (PspMacList, "PspMacList.txt") is captured whole on the
// chosen wireless adapter (CapTime1) and sent as one UDP datagram to the PSP
// relay (PspServerIP, port 30322); every datagram the relay sends back is
// written onto the same adapter unchanged. It does not look inside the
// frames and keeps no per-device state.
//
// Threads: the module lives on the main thread. CapTime1CaptureData runs on
// CapTime1's capture thread and sends through PspSock from there; it reads
// only the relay address copy and the counters, which are atomics. The list,
// the file, the filter and the adapter change on the main thread only, and
// each change stops the capture thread before restarting it.

#include "bridge/Pcap.h"
#include "bridge/uCapTime.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>

namespace tarn {

class UdpSocket;

inline constexpr quint16 kPspGamePort = 30322;

class TPspAdHocModule : public QObject {
    Q_OBJECT
public:
    // `backend` null: libpcap, bound when the capture first opens (so the
    // module is created even where the library is missing).
    explicit TPspAdHocModule(QObject* parent = nullptr, ICaptureBackend* backend = nullptr);
    ~TPspAdHocModule() override;

    // Components.
    UdpSocket* PspSock = nullptr;
    TCapTime* CapTime1 = nullptr;

    // The user's PSPs, one MAC text a line (AABBCC-DDEEFF); main thread.
    QStringList PspMacList;
    // One entry per PspMacList line, cut to 13 characters.
    QStringList PSPMacA;
    std::atomic<std::uint32_t> PacketsIn{0};  // relay frames written onto the adapter
    std::atomic<std::uint32_t> PacketsOut{0}; // captured frames sent to the relay

    // The console bridge's capture device names, in its order (wired by the
    // application). PSPAdapterChange takes a position in that list; with
    // the list at hand the capture pins the device's name, so it opens the
    // adapter the user chose even when the device order has changed since.
    std::function<QStringList()> DeviceNames;

    void ModuleCreate(QObject* sender);
    // Selects the PSP capture adapter by its position in the console bridge's
    // device list and starts the capture (options dialog, login).
    void PSPAdapterChange(int position);
    bool AddPspMac(const QString& text);
    bool RemovePspMac(const QString& text);
    // "/psp": "Adapter Active! " or "Adapter not active ", CR LF, then
    // "Packets In: N Packets Out: M".
    QString GetState() const;
    // The capture filter from PspMacList; restarts the capture with it once
    // an adapter has been chosen.
    void BuildPspFilter();
    void FillPspMacA();
    void SavePspMacList();
    QString PspMacListPath() const;
    // Takes the relay address (PspServerIP) for the capture thread; run
    // whenever the server addresses change (login, lobby commands).
    void RelayAddressChanged();

    // Capture thread: one captured frame.
    void CapTime1CaptureData(TCapBase* Sender, const pcap_pkthdr* PacketHeader, PPAcketData Data,
                             int size);
    // Main thread: one datagram of PspSock.
    void PspSockUDPRead(const QByteArray& data, const QString& peerAddress, quint16 peerPort);

private:
    bool adapterChosen_ = false;
    // Host-order IPv4 address of the relay; 0 while none is known.
    std::atomic<std::uint32_t> relayAddress_{0};
};

} // namespace tarn
