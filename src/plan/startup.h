// Start-up and shut-down of the main window.
#pragma once

#include "plan/shared.h"
#include "storage/file_system.h"
#include "window/clock.h"
#include "window/form.h"

namespace plan {

// Fills the window from hour.ini and clock.ini. It never stops half-way, shows nothing and
// writes no file: a file that is missing or unreadable is passed over.
void Form_Load(window::Form& form, Shared& shared, storage::FileSystem& files,
               window::Clock& clock);
void Command1_Click(window::Form& form);
// Returns whether to cancel the unloading: never. Every change was written when it was made;
// the close's one write is the last try of a one-time entry's strike that the file has not
// taken yet (scheduler::before_end).
bool Form_Unload(window::Form& form);

}  // namespace plan
