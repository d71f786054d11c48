// The values that the handlers share for the life of the window: the plan's run state and
// table, the choices and the sound path from hour.ini, and what is known of clock.ini.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plan/table.h"
#include "storage/schedule_files.h"
#include "storage/watched_file.h"

namespace plan {

// Where the plan stands: as the window opened, changed since it was last armed, or armed. The
// values are the ones the window has always used; no other value can be stored.
enum RunMode : int {
  run_mode_started = 0,
  run_mode_edited = 1,
  run_mode_armed = 99,
};

// What the START button reads in each run state.
inline constexpr std::u16string_view caption_started = u"START";
inline constexpr std::u16string_view caption_edited = u"スタート";
inline constexpr std::u16string_view caption_armed = u"実行中";

// What the tick remembers between readings, so that every minute is served at most once.
struct TickMemory {
  std::optional<std::int64_t> last_tick_minute;  // the minute of the latest tick, armed or not
  std::set<std::int64_t> served;                 // recent minutes already served or passed
};

struct Shared {
  RunMode run_mode = run_mode_started;
  std::u16string wav_path;  // empty: no sound file set
  // How hour.ini stood at start-up. Its choices are in the boxes once read; when it stood but
  // could not be read (failed), rewriting it would replace choices that were never loaded, so it
  // is left alone for the rest of the run.
  storage::ReadStatus settings_at_start = storage::ReadStatus::absent;
  // What clock.ini held when it was last read or written. A file that could not be read is
  // never rewritten, and one that changed since is read again before anything is written.
  storage::WatchedFile clock_file{storage::clock_file_name};
  std::optional<Table> sched;  // absent until START is first pressed
  TickMemory tick;
  // A write-back of the table is due (a one-time row's minute was served) and clock.ini has not
  // taken it yet; with it, the days struck meanwhile, each row as it stood and as it stands
  // now: should someone else edit the file first, they go into the edit, where the row still
  // stands.
  bool write_back_owed = false;
  struct Strike {
    Row before;
    Row after;
  };
  std::vector<Strike> strikes;
  bool write_back_failing = false;  // a failed write-back has been reported and not yet mended
};

}  // namespace plan
