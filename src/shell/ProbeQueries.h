#pragma once
// The test probe's queries about the program's state that no control shows
// (the lobby session, the chat, the LAN bridge, the PSP bridge, the adapter
// setting) and the commands a test needs before the menus and chat commands
// that reach them exist (a menu item, opening the map pack installer, the
// emulator commands, removable drives).

namespace tarn {

class TTestProbe;

// Registers "session", "chat", "bridge", "psp" and "trigger" on the probe;
// call after the creation steps, once the global references are filled.
void RegisterProbeQueries(TTestProbe& probe);

} // namespace tarn
