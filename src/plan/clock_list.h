// The entry list and clock.ini, kept the same: the list is filled from the file (load_list) and
// the file rewritten from the list (save_list), and an edit made to the file by someone else is
// followed. Registering, deleting, start-up and the tick all go through here.
//
// A change of the list is built only on a file that has settled (storage::WatchedFile::settled):
// an edit that someone else has only just made may still be being written, and a plan built on
// part of a file would write the rest of it away.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/shared.h"
#include "storage/file_system.h"
#include "storage/watched_file.h"
#include "window/form.h"

namespace plan {

inline constexpr std::u16string_view write_failed_notice = u"clock.ini に書き込めませんでした。";

// Fills the list from clock.ini, in place of what it held; a file that cannot be read leaves
// the list as it is.
void fill_list(window::Form& form, Shared& shared, storage::FileSystem& files);

// The list was changed: the plan waits for START.
void stop_for_edit(window::Form& form, Shared& shared);

// Looks whether clock.ini changed since it was last read or written. When it did, the change
// counts as an edit: the list shows the file again and the plan waits for START.
storage::WatchedFile::Look follow_clock_file(
    window::Form& form, Shared& shared, storage::FileSystem& files,
    storage::WatchedFile::Reading reading = storage::WatchedFile::Reading::when_in_doubt);

// What the user is told when a save put someone else's file aside (WriteResult::kept).
std::u16string kept_notice(const std::string& kept);

// A registration or a deletion: `change` is handed clock.ini's lines as they stand now (an edit
// made since shows in the list first) and changes the list, or returns false to leave
// everything as it is; the file is then rewritten from the list and the plan waits for START.
// A file that cannot be read is refused with write_failed_notice, one that someone else has only
// just written (or writes during the save) with `unsettled_notice`: the list shows it, and
// nothing is built on it. Any other failure is told too.
void change_list(window::Form& form, Shared& shared, storage::FileSystem& files,
                 std::u16string_view unsettled_notice,
                 const std::function<bool(const std::vector<std::u16string>& lines)>& change);

}  // namespace plan
