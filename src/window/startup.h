// Start-up and shut-down of the main window.
#pragma once

#include "window/form.h"
#include "window/shared.h"

namespace window {

// Fills the window from hour.ini and clock.ini. It never stops half-way, shows nothing and
// writes no file: a file that is missing or unreadable is passed over.
void Form_Load(Form& form, Shared& shared);
void Command1_Click(Form& form);
// Returns whether to cancel the unloading: never. Nothing is written at shut-down.
bool Form_Unload(Form& form);

}  // namespace window
