#pragma once
// Taking over the network adapter chosen in XLink Kai, at login when the
// settings name no adapter. Main thread.
//
// Files tried, in this order (the first line containing "kaiAdapter=" of
// each; "!" means the engine picks the adapter itself):
//   1. <application data>/XLink Kai/kaiUserConfig.txt ($XDG_CONFIG_HOME)
//   2. ~/.xlink/kaiUserConfig.txt (the engine up to 7.4.3x)
//   3. for a running kaiengine (7.4.35 and later keep the configuration in
//      the working folder): the file of its --configfile argument, then
//      kaiengine.conf and kaiUserConfig.txt in its working folder.
// The first file that names an adapter the capture library lists is used.

#include "emulator/EmulatorHooks.h"

#include <QStringList>

namespace tarn {

// The configuration files of XLink Kai that exist, in the order above.
QStringList KaiConfigFiles();

// The adapter a Kai configuration file names ("" when it names none or
// leaves the choice to the engine with "!").
QString KaiAdapterOf(const QString& configFile);

void ImportKaiAdapter(const TEmulatorHooks& hooks);

} // namespace tarn
