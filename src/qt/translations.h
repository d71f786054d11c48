// The window is Japanese whatever the desktop's language, so Qt's own dialogs (the file
// dialog, the buttons of message boxes) speak Japanese too.
#pragma once

namespace qt {

// Loads Qt's Japanese translations into the application; false when they are not installed,
// in which case Qt's dialogs stay in English.
bool install_japanese_translations();

}  // namespace qt
