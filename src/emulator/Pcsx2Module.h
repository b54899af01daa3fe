#pragma once
// TDataModulePcsx2: the host of emulator statistics scripts. It gives a
// script four functions for reading the running PCSX2's memory and handing
// results back, registered with its script engine (PSScript1). The host is
// prepared but idle: no script is loaded, compiled or run, InitEng is never
// called by the program, and SendData and the statistics timer do nothing.
// Main thread.

#include "emulator/ScriptHost.h"
#include "platform/ProcessMemory.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;

namespace tarn {

class UdpSocket;

class TDataModulePcsx2 : public QObject {
    Q_OBJECT
public:
    // An address a script passes is the emulated console's; the emulator
    // process holds it at this offset.
    static constexpr quint64 kEmulatorMemoryOffset = 0x20000000;
    // The declarations added to the script compiler, in this order.
    static const QStringList& ScriptDeclarations();

    explicit TDataModulePcsx2(QObject* parent = nullptr);
    ~TDataModulePcsx2() override;

    // Components: the statistics timer (running, 1000 ms), the UDP socket
    // (inactive, no bindings) and the script engine (no script).
    QTimer* TimerStatsTick = nullptr;
    UdpSocket* Pcsx2Sock = nullptr;
    TScriptHost PSScript1;

    // The emulator process's memory, opened by InitEng.
    platform::ProcessMemory Pcsx2Process;
    // Offset added to every address; kEmulatorMemoryOffset unless a test
    // points the reads elsewhere.
    quint64 AddressOffset = kEmulatorMemoryOffset;

    // Installs the uses-handler and registers the four functions.
    void DataModuleCreate(QObject* sender);
    // The uses-handler: adds the four declarations in order; false when one
    // cannot be added.
    bool PSScript1Compile(TScriptCompiler& compiler);

    // Opens the running emulator ("pcsx2.exe" and its Linux names); a
    // failure is ignored (reads then leave zeros).
    void InitEng();

    // Buf := len bytes read at Address + offset; zeros when the read fails.
    void ReadBuf(quint32 Address, QByteArray& Buf, quint8 len);
    // Four bytes at Address, little-endian; 0 when the read fails.
    quint32 ReadPointer(quint32 Address);
    // 33 bytes at Address up to the first zero byte, one character per byte.
    QString ReadString(quint32 Address);
    // A script hands its result back: nothing is done with it.
    void SendData(const QByteArray* Data);
    void TimerStatsTickTimer(QObject* sender);

    // System information read by InitEng (the memory page size).
    long PageSize = 0;
};

} // namespace tarn
