#pragma once

namespace scaffaro {

// What the program puts in place in Qt before its first window: Qt's own
// dialogs (file, print, the overwrite question) speak Italian, and Qt keeps
// no settings in the user's profile. Returns false when Qt's Italian
// translation could not be loaded (the dialogs then stay in English).
bool SetUpDesktop();

} // namespace scaffaro
