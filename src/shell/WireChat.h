#pragma once
// The chat's and the menu's reach beyond the community windows: the LAN
// bridge and PSP bridge commands, the PCSX2 set-ups, the options dialog, the
// about window, the map pack installer and the chat text settings. Run once
// by start-up after every window and module exists.

namespace tarn {

class TFormMain;

void WireChat(TFormMain& main);

} // namespace tarn
