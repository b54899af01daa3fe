#pragma once
// PCSX2 support reached through the chat commands "/setup pcsx2" and
// "/pcsx2 ca": take over the emulator's network adapter for the LAN bridge,
// and tune the emulator for Combined Assault (a cheat patch and speed-hack
// settings, with a restart of the emulator). Unit-level operations without
// state between calls; main thread.
//
// Files read and written, per settings root R (see Pcsx2Locator.h), with
// I = R + "inis/":
//
// Plugin-era builds (1.x with plugins):
//   I/PCSX2_ui.ini   read: the first line containing "DEV9=" (the plugin);
//                    written: EnableSpeedHacks=1 before the first section
//   I/CLR_DEV9.ini   read: the first line containing "<Eth>" (adapter id)
//   I/dev9ghz.ini    read: its second line (the adapter's device name)
//   I/PCSX2_vm.ini   written: [EmuCore/Speedhacks] EECycleRate=3,
//                    EECycleSkip=3, EnableCheats=1, VU.RoundMode=3;
//                    [EmuCore/CPU/Recompiler] vuOverflow=1,
//                    vuExtraOverflow=1, vuSignOverflow=1
//   R/cheats/64042DCB.pnach, R/cheats/D7CFDCCF.pnach   written (replaced)
//
// Qt builds (PCSX2.ini):
//   I/PCSX2.ini      read: [DEV9/Eth] EthDevice, EthEnable, EthApi,
//                    InterceptDHCP, [Folders] Cheats;
//                    written: [EmuCore/Speedhacks] EECycleRate = 3,
//                    EECycleSkip = 3; [EmuCore/CPU/Recompiler]
//                    vuOverflow = true, vuExtraOverflow = true,
//                    vuSignOverflow = true; [EmuCore] EnableCheats = true
//   <cheats folder>/64042DCB.pnach, .../D7CFDCCF.pnach   written (replaced);
//                    the cheats folder is R + "cheats/" unless [Folders]
//                    Cheats names another (relative to R or absolute)
//
// Ini values go through the platform's ini editor, which changes the one
// key and leaves every other byte of the file as it was.

#include "emulator/EmulatorHooks.h"

#include <QByteArray>
#include <QString>

namespace tarn {

// The cheat patch file: four lines, each ended by CR LF, Windows-1252, no
// byte order mark.
QByteArray CheatPatchBytes();

// The running emulator's folder, ending with "/"; empty after telling the
// chat "Is PCSX2 running? We would not able to detect it." when neither
// program name runs.
QString FindPcsx2Folder(const TEmulatorHooks& hooks);

// "/setup pcsx2".
void Pcsx2SetupAdapter(const TEmulatorHooks& hooks);

// Writes the cheat patch and the Combined Assault settings into the settings
// root `root` (ending with "/"), choosing the files by the layout found in
// its ini folder (qtBuild as for DetectLayout). Returns an empty text on
// success, else a line that says what could not be written.
QString ApplyCaSettings(const QString& root, bool qtBuild = false);

// "/pcsx2 ca".
void Pcsx2ConfigureCa(const TEmulatorHooks& hooks);

} // namespace tarn
