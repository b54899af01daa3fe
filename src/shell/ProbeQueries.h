#pragma once
// The test probe's queries about the program's state that no control shows:
// the lobby session, the LAN bridge and the PSP bridge.

namespace tarn {

class TTestProbe;

// Registers "session", "bridge" and "psp" on the probe; call after the creation
// steps, once the global references are filled.
void RegisterProbeQueries(TTestProbe& probe);

} // namespace tarn
