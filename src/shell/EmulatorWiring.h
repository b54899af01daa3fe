#pragma once
// The emulator operations' view of the running program: the main window's
// chat area, the LAN bridge's capture devices and adapter switch, and the
// settings. Built at each call from the global references, so it sees the
// windows as they are at that moment. Main thread.
//
// The chat commands "/setup pcsx2" and "/pcsx2 ca" call
// Pcsx2SetupAdapter(EmulatorHooks()) and Pcsx2ConfigureCa(EmulatorHooks());
// the login calls ImportKaiAdapter(EmulatorHooks()).

#include "emulator/EmulatorHooks.h"

namespace tarn {

TEmulatorHooks EmulatorHooks();

} // namespace tarn
