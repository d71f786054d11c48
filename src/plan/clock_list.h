// The entry list and clock.ini, kept the same: the list is filled from the file (load_list) and
// the file rewritten from the list (save_list), and an edit made to the file by someone else is
// followed. Registering, deleting, start-up and the tick all go through here.
#pragma once

#include <string>
#include <vector>

#include "plan/shared.h"
#include "storage/file_system.h"
#include "storage/watched_file.h"
#include "window/form.h"

namespace plan {

// Fills the list from clock.ini, in place of what it held; a file that cannot be read leaves
// the list as it is.
void fill_list(window::Form& form, Shared& shared, storage::FileSystem& files);
// Rewrites clock.ini from the list's items, in list order.
storage::WriteResult save_from_list(window::Form& form, Shared& shared, storage::FileSystem& files);

// A save of the list went through: a failed write-back told before is mended, for the file now
// holds what the list shows.
void note_saved(window::Form& form, Shared& shared);

// The list was changed: the plan waits for START.
void stop_for_edit(window::Form& form, Shared& shared);

// Looks whether clock.ini changed since it was last read or written. When it did, the change
// counts as an edit: the list shows the file again and the plan waits for START; a failed
// write-back is no longer wanted, for the edit takes its place.
storage::WatchedFile::Look follow_clock_file(
    window::Form& form, Shared& shared, storage::FileSystem& files,
    storage::WatchedFile::Reading reading = storage::WatchedFile::Reading::when_in_doubt);

}  // namespace plan
