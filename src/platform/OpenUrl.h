#pragma once
// Opening a web address in the user's browser.

#include <QString>

namespace tarn::platform {

// Hands url to the desktop's handler for its scheme (the platform
// integration's, else xdg-open); false when none took it or the text is not
// a valid address with a scheme.
bool OpenUrl(const QString& url);

} // namespace tarn::platform
