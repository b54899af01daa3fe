// The statistics script host: its components, the script interface it
// declares and registers, and its reads of the emulator's memory, here of a
// fake emulator holding known bytes (the address offset pointed at them).
#include "emulator/Pcsx2Module.h"
#include "EmulatorTestSupport.h"
#include "common/UdpSocket.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

using namespace tarn;
using namespace tarn::test;

namespace {

TEST(Pcsx2Module, ComponentsAndScriptInterface) {
    TDataModulePcsx2 module;
    EXPECT_EQ(module.objectName(), "DataModulePcsx2");
    EXPECT_TRUE(module.TimerStatsTick->isActive());
    EXPECT_EQ(module.TimerStatsTick->interval(), 1000);
    EXPECT_FALSE(module.Pcsx2Sock->isActive());
    EXPECT_TRUE(module.PSScript1.Script.isEmpty());
    EXPECT_FALSE(module.Pcsx2Process.IsOpen());
    EXPECT_EQ(module.AddressOffset, 0x20000000u);

    // The uses-handler declares the four functions, in order, as given.
    ASSERT_TRUE(module.PSScript1.RunUses());
    const auto& declared = module.PSScript1.Comp.declarations();
    ASSERT_EQ(declared.size(), 4u);
    const char* const texts[] = {
        "function ReadPointer(Address: LongWord): LongWord;",
        "function ReadString(Address: LongWord): String;",
        "function ReadBuf(Address: LongWord; out Buf : TBytes; len : byte);",
        "procedure SendData(Data : ^TBytes);",
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(declared[i].Text, QString(texts[i]));
    EXPECT_EQ(declared[0].ResultType, "LongWord");
    EXPECT_EQ(declared[2].Parameters,
              (QStringList{"Address: LongWord", "out Buf : TBytes", "len : byte"}));
    EXPECT_FALSE(declared[3].IsFunction);
    // A second run cannot declare them again.
    EXPECT_FALSE(module.PSScript1.RunUses());

    EXPECT_EQ(module.PSScript1.Exec.registeredNames(),
              (QStringList{"READBUF", "READPOINTER", "READSTRING", "SENDDATA"}));
    // Without an emulator every read gives zeros.
    std::vector<TScriptValue> args{quint32(0x100)};
    EXPECT_EQ(std::get<quint32>(*module.PSScript1.Exec.Call("ReadPointer", args)), 0u);
    std::vector<TScriptValue> send{QByteArray("stats")};
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(*module.PSScript1.Exec.Call("SendData", send)));
    EXPECT_FALSE(module.PSScript1.Exec.Call("WriteMemory", args).has_value());
}

TEST(ScriptHost, DeclarationsAreReadOrRefused) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"function A(X: LongWord): LongWord;", true},
        {"procedure B;", true},
        {"PROCEDURE c(var S: String; N: Byte);", true},
        {"function D(X: LongWord);", true},
        {"procedure E(X: LongWord): LongWord;", false},
        {"function (X: LongWord): LongWord;", false},
        {"function F(X): LongWord;", false},
        {"function G(X: LongWord): LongWord", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseScriptDeclaration(c.text).has_value(), c.ok) << c.text;
    TScriptCompiler compiler;
    EXPECT_TRUE(compiler.AddDelphiFunction("procedure B;"));
    EXPECT_FALSE(compiler.AddDelphiFunction("procedure b(X: Byte);"));
    TScriptExecutor exec;
    auto nothing = [](std::vector<TScriptValue>&) -> TScriptValue { return std::monostate{}; };
    EXPECT_TRUE(exec.RegisterDelphiMethod("B", nothing));
    EXPECT_FALSE(exec.RegisterDelphiMethod("b", nothing));
    EXPECT_FALSE(exec.RegisterDelphiMethod("", nothing));
}

class MemoryFixture : public ::testing::Test {
protected:
    FakeEmulatorLock lock;
    QTemporaryDir dir;
};

TEST_F(MemoryFixture, ReadsTheEmulatorsMemoryAtTheOffset) {
    FakeEmulator emu(dir.path(), "pcsx2-qt");
    ASSERT_TRUE(emu.started());
    ASSERT_NE(emu.bufferAddress(), 0u);
    TDataModulePcsx2 module;
    module.InitEng();
    ASSERT_TRUE(module.Pcsx2Process.IsOpen());
    EXPECT_GT(module.PageSize, 0);
    // Script address 0x1000 is the fake emulator's buffer.
    module.AddressOffset = emu.bufferAddress() - 0x1000;
    const QByteArray known = FakeEmulatorKnownBytes();

    EXPECT_EQ(module.ReadPointer(0x1000), 0x12345678u);
    EXPECT_EQ(module.ReadPointer(0x1001), 0x4C123456u); // "L" and three bytes before it
    EXPECT_EQ(module.ReadString(0x1004), "LOBBY");
    EXPECT_EQ(module.ReadString(0x1009), QString());
    // 33 bytes without a zero: all of them.
    EXPECT_EQ(module.ReadString(0x100A), QString::fromLatin1(known.mid(10, 33)));
    QByteArray buf("stale");
    module.ReadBuf(0x1000, buf, 12);
    EXPECT_EQ(buf, known.left(12));
    module.ReadBuf(0x1000, buf, 0);
    EXPECT_TRUE(buf.isEmpty());

    // Through the script interface: the out parameter receives the bytes.
    std::vector<TScriptValue> args{quint32(0x1004), QByteArray(), quint8(5)};
    module.PSScript1.Exec.Call("READBUF", args);
    EXPECT_EQ(std::get<QByteArray>(args[1]), QByteArray("LOBBY"));
    std::vector<TScriptValue> at{quint32(0x1004)};
    EXPECT_EQ(std::get<QString>(*module.PSScript1.Exec.Call("ReadString", at)), "LOBBY");

    // A read of memory the emulator does not have leaves zeros.
    module.AddressOffset = 0;
    module.ReadBuf(0x10, buf, 8);
    EXPECT_EQ(buf, QByteArray(8, '\0'));
    EXPECT_EQ(module.ReadPointer(0x10), 0u);
    EXPECT_EQ(module.ReadString(0x10), QString());
}

TEST_F(MemoryFixture, WithoutAnEmulatorInitEngIsHarmless) {
    TDataModulePcsx2 module;
    module.InitEng();
    EXPECT_FALSE(module.Pcsx2Process.IsOpen());
    QByteArray buf;
    module.ReadBuf(0, buf, 4);
    EXPECT_EQ(buf, QByteArray(4, '\0'));
}

} // namespace
