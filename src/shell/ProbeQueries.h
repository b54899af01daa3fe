#pragma once
// The test probe's queries about the program's state that no control shows:
// the lobby session and the LAN bridge.

namespace tarn {

class TTestProbe;

// Registers "session" and "bridge" on the probe; call after the creation
// steps, once the global references are filled.
void RegisterProbeQueries(TTestProbe& probe);

} // namespace tarn
