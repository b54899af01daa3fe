/*
 * Hosts the functions a statistics script can call to read the emulator's memory. The constructor
 * starts a one-second timer, creates the UDP socket and then calls DataModuleCreate.
 * DataModuleCreate installs the uses-handler that adds the four declarations, and binds each
 * script name to a lambda that unpacks the script arguments and calls ReadPointer, ReadString,
 * ReadBuf or SendData. Every memory read goes through ReadBuf, which adds AddressOffset and reads
 * through Pcsx2Process, so InitEng has to open that process before reads can return data.
 */
#include "Pcsx2Module.h"

#include "common/UdpSocket.h"
#include "emulator/Pcsx2Locator.h"
#include "platform/Processes.h"

#include <QTimer>

#include <unistd.h>

namespace tarn {
namespace {

// Returns argument i when it exists and holds exactly type T, else T's default; a missing or
// mistyped argument is read as 0 or empty rather than failing.
template <typename T> T argOf(const std::vector<TScriptValue>& args, std::size_t i) {
    if (i < args.size()) {
        if (const T* value = std::get_if<T>(&args[i]))
            return *value;
    }
    return T{};
}

} // namespace

const QStringList& TDataModulePcsx2::ScriptDeclarations() {
    // Built once on first use; PSScript1Compile adds them in this order.
    static const QStringList declarations{
        QStringLiteral("function ReadPointer(Address: LongWord): LongWord;"),
        QStringLiteral("function ReadString(Address: LongWord): String;"),
        QStringLiteral("function ReadBuf(Address: LongWord; out Buf : TBytes; len : byte);"),
        QStringLiteral("procedure SendData(Data : ^TBytes);"),
    };
    return declarations;
}

TDataModulePcsx2::TDataModulePcsx2(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DataModulePcsx2"));
    TimerStatsTick = new QTimer(this);
    TimerStatsTick->setObjectName(QStringLiteral("TimerStatsTick"));
    TimerStatsTick->setInterval(1000);
    connect(TimerStatsTick, &QTimer::timeout, this, [this] { TimerStatsTickTimer(this); });
    TimerStatsTick->start();
    Pcsx2Sock = new UdpSocket(this);
    Pcsx2Sock->setObjectName(QStringLiteral("Pcsx2Sock"));
    DataModuleCreate(this);
}

TDataModulePcsx2::~TDataModulePcsx2() = default;

void TDataModulePcsx2::DataModuleCreate(QObject*) {
    // The handler captures this; PSScript1 is a member, so handler and module end together.
    PSScript1.OnUses = [this](TScriptCompiler& compiler) { return PSScript1Compile(compiler); };
    using CC = TScriptExecutor::CallingConvention;
    TScriptExecutor& exec = PSScript1.Exec;
    exec.RegisterDelphiMethod(
        QStringLiteral("ReadPointer"),
        [this](std::vector<TScriptValue>& args) -> TScriptValue {
            return ReadPointer(argOf<quint32>(args, 0));
        },
        CC::Register);
    exec.RegisterDelphiMethod(
        QStringLiteral("ReadString"),
        [this](std::vector<TScriptValue>& args) -> TScriptValue {
            return ReadString(argOf<quint32>(args, 0));
        },
        CC::Register);
    exec.RegisterDelphiMethod(
        QStringLiteral("ReadBuf"),
        [this](std::vector<TScriptValue>& args) -> TScriptValue {
            QByteArray buf;
            // The length is the third argument (index 2) and the out buffer the second. args is
            // grown to at least two entries so the buffer can be written into slot 1, where the
            // caller reads the out parameter.
            ReadBuf(argOf<quint32>(args, 0), buf, argOf<quint8>(args, 2));
            if (args.size() < 2)
                args.resize(2);
            args[1] = buf; // the out parameter
            return std::monostate{};
        },
        CC::Register);
    exec.RegisterDelphiMethod(
        QStringLiteral("SendData"),
        [this](std::vector<TScriptValue>& args) -> TScriptValue {
            // Anything but a TBytes argument gives an empty array.
            const QByteArray data = argOf<QByteArray>(args, 0);
            SendData(&data);
            return std::monostate{};
        },
        CC::Register);
}

bool TDataModulePcsx2::PSScript1Compile(TScriptCompiler& compiler) {
    for (const QString& declaration : ScriptDeclarations()) {
        if (!compiler.AddDelphiFunction(declaration))
            return false;
    }
    return true;
}

void TDataModulePcsx2::InitEng() {
    PageSize = ::sysconf(_SC_PAGESIZE);
    // Looks the process up by kPcsx2ExeName only, and keeps no result from Open.
    Pcsx2Process.Open(platform::FindProcessId(QLatin1String(kPcsx2ExeName)));
}

void TDataModulePcsx2::ReadBuf(quint32 Address, QByteArray& Buf, quint8 len) {
    // The buffer always has len bytes, so callers may index it without checking the read;
    // ReadPointer relies on its four bytes being there.
    Buf = QByteArray(len, '\0');
    if (len == 0)
        return;
    // The script address is widened to 64 bits before the offset is added. With the default
    // offset, 0x00100000 reads at 0x20100000, and no 32-bit wrap can occur.
    if (!Pcsx2Process.Read(quint64(Address) + AddressOffset, Buf.data(), len))
        Buf.fill('\0'); // a failed read leaves zeros
}

quint32 TDataModulePcsx2::ReadPointer(quint32 Address) {
    QByteArray buf;
    ReadBuf(Address, buf, 4);
    const auto* b = reinterpret_cast<const uchar*>(buf.constData());
    // Assembles the bytes little-endian: 78 56 34 12 gives 0x12345678, and a failed read gives 0.
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

QString TDataModulePcsx2::ReadString(quint32 Address) {
    QByteArray buf;
    // One byte per character, so up to 32 characters plus a terminator; with no zero byte among
    // the 33 bytes, all 33 are kept.
    ReadBuf(Address, buf, 33);
    const qsizetype end = buf.indexOf('\0');
    return QString::fromLatin1(end < 0 ? buf : buf.left(end));
}

void TDataModulePcsx2::SendData(const QByteArray*) {}

void TDataModulePcsx2::TimerStatsTickTimer(QObject*) {}

} // namespace tarn
