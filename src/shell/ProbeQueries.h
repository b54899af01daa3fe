#pragma once
// The test probe's queries about the program's state that no control shows:
// the lobby session, the chat, the LAN bridge and the PSP bridge; and the
// command that runs a menu item.

namespace tarn {

class TTestProbe;

// Registers "session", "chat", "bridge", "psp" and "trigger" on the probe;
// call after the creation steps, once the global references are filled.
void RegisterProbeQueries(TTestProbe& probe);

} // namespace tarn
