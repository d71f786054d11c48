#include "scheduler/scheduler.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "plan/clock_list.h"
#include "storage/entry.h"
#include "storage/schedule_files.h"
#include "window/form_table.h"

namespace scheduler {

using window::Control;

bool should_serve(plan::TickMemory& memory, std::int64_t minute, bool armed) {
  auto& served = memory.served;
  // The previous reading counts as well as the newest minute served, so that a clock corrected
  // while the plan was not armed is still seen as corrected when the plan is armed again.
  std::int64_t reference = memory.last_tick_minute.value_or(minute);
  if (!served.empty()) reference = std::max(reference, *served.rbegin());
  if (minute < reference - correction_minutes) served.clear();
  memory.last_tick_minute = minute;
  // Minutes far behind the newest are of no more use: a clock set back that far starts afresh.
  while (!served.empty() && *served.begin() < *served.rbegin() - correction_minutes) {
    served.erase(served.begin());
  }
  if (!armed) return false;
  return served.insert(minute).second;
}

void note_armed(plan::TickMemory& memory, std::int64_t clock_minute) {
  if (memory.last_tick_minute) memory.served.insert(*memory.last_tick_minute);
  // START may come before the first tick has read the clock: its own reading counts.
  memory.served.insert(clock_minute);
}

void str_Click(window::Form& form, plan::Shared& shared, window::Clock& clock,
               window::Player& player) {
  if (shared.wav_path.empty()) {
    shared.sched = plan::Table(form.item_count(Control::on_List));
    form.show_msg(no_sound_notice);
    return;
  }
  plan::Table table;
  for (std::u16string& item : form.items(Control::on_List)) table.emplace_back(std::move(item));
  shared.sched = std::move(table);
  shared.run_mode = plan::run_mode_armed;
  form.set_caption(Control::str, plan::caption_armed);
  note_armed(shared.tick, window::minute_number(clock.now()));
  player.prepare();
}

void on_m(window::Player& player, const plan::Shared& shared) { player.play(shared.wav_path); }

std::vector<std::u16string> written_back_lines(const plan::Table& table) {
  std::vector<std::u16string> lines;
  for (const plan::Row& row : table) {
    // A row with eight or more empty cells (a one-time entry with no day left) is left out.
    if (row.empty_cells() <= 7) lines.push_back(row.joined());
  }
  return lines;
}

namespace {

// Tells the user how a write-back came out: a failure once, in passing, until a write-back
// succeeds again.
void tell_write_back(window::Form& form, plan::Shared& shared, const storage::WriteResult& result) {
  if (!result) {
    if (!shared.write_back_failing) form.show_notice(write_failed_notice);
    shared.write_back_failing = true;
  } else if (shared.write_back_failing) {
    form.show_notice(u"");
    shared.write_back_failing = false;
  }
}

}  // namespace

void Debug_pc(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
  if (!shared.sched) return;
  // Someone else's edit is never overwritten: the plan stops and the list shows the edit.
  if (plan::follow_clock_file(form, shared, files).changed) return;
  const std::vector<std::u16string> lines = written_back_lines(*shared.sched);
  if (shared.clock_file.holds(storage::format_clock_lines(lines))) {
    plan::note_saved(form, shared);
    return;
  }
  // The list shows the lines being written (as reading them back would give them: they hold no
  // line break of their own), also when the write fails, so that the next save keeps them.
  form.set_items(Control::on_List, lines);
  if (shared.clock_file.unreadable()) {
    // A file that could not be read holds entries that were never loaded.
    tell_write_back(form, shared, storage::WriteResult::failure(EACCES, "read"));
    return;
  }
  const storage::WriteResult result = storage::save_list(files, shared.clock_file, lines);
  if (result.is_changed_elsewhere()) {
    // Someone wrote the file while it was being replaced: their file stands, and is followed
    // as any edit is.
    plan::follow_clock_file(form, shared, files, storage::WatchedFile::Reading::always);
    return;
  }
  tell_write_back(form, shared, result);
}

void before_end(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
  if (!shared.write_back_failing) return;
  // The list shows the struck days that clock.ini could not take: one more try, and the user
  // is told before the window goes when it fails again.
  const storage::WriteResult result = plan::save_from_list(form, shared, files);
  if (result) {
    plan::note_saved(form, shared);
  } else if (!result.is_changed_elsewhere()) {
    form.show_msg(write_failed_notice);
  }
}

namespace {

bool armed(const plan::Shared& shared) {
  return shared.run_mode == plan::run_mode_armed && shared.sched.has_value();
}

// The clock text's hours and minutes (7:05).
std::u16string hours_and_minutes(const std::u16string& clock_text) {
  return clock_text.substr(0, clock_text.rfind(u':'));
}

// Whether a row of the time `hm` sounds on the day `day`: a weekly or a one-time row with the
// day marked.
bool sounds(const plan::Row& row, std::u16string_view hm, int day) {
  if (row.cell(storage::time_cell) != hm) return false;
  const std::u16string_view mode = row.cell(storage::mode_cell);
  if (mode != storage::once_mark && mode != storage::weekly_mark) return false;
  return row.cell(storage::first_day_cell + static_cast<std::size_t>(day)) ==
         storage::day_marks[static_cast<std::size_t>(day)];
}

// Cues the sound when a row sounds in the minute that follows the reading `now`.
void cue_next_minute(window::Player& player, const plan::Shared& shared,
                     const window::LocalTime& now) {
  const window::LocalTime next =
      window::add_milliseconds(now, 60'000 - now.second * 1000 - now.millisecond);
  const std::u16string hm = hours_and_minutes(window::clock_text(next));
  const int day = window::weekday(next);
  const bool due = std::any_of(shared.sched->begin(), shared.sched->end(),
                               [&](const plan::Row& row) { return sounds(row, hm, day); });
  if (due) player.cue(shared.wav_path);
}

// Sounds the rows due in the minute of `now` when the tick is to serve it, strikes the day of
// the one-time ones and writes them back.
void serve(window::Form& form, plan::Shared& shared, storage::FileSystem& files,
           window::Player& player, const window::LocalTime& now, const std::u16string& text) {
  if (!should_serve(shared.tick, window::minute_number(now), armed(shared))) return;

  const std::u16string now_hm = hours_and_minutes(text);
  const int day = window::weekday(now);
  const std::size_t day_cell = storage::first_day_cell + static_cast<std::size_t>(day);
  // Every one-time row of this minute is written back, but once, after the walk: a row's own
  // write-back would hold every later signal of the minute behind a whole rewrite of the file,
  // and the file and the list come out the same either way.
  bool once_rows_matched = false;
  for (plan::Row& row : *shared.sched) {
    if (row.cell(storage::time_cell) != now_hm) continue;
    const bool once = row.cell(storage::mode_cell) == storage::once_mark;
    if (sounds(row, now_hm, day)) {
      on_m(player, shared);
      if (once) row.clear_cell(day_cell);
    }
    once_rows_matched = once_rows_matched || once;
  }
  // A write-back that failed is tried again every minute until the file takes it.
  if (once_rows_matched || shared.write_back_failing) Debug_pc(form, shared, files);
}

}  // namespace

bool waits_for_minute(const plan::Shared& shared, int second) {
  return armed(shared) && second == 59;
}

void Timer1_Timer(window::Form& form, plan::Shared& shared, storage::FileSystem& files,
                  window::Clock& clock, window::Player& player) {
  window::LocalTime now = clock.now();
  // An edit made to clock.ini by someone else shows in the list and stops the plan before the
  // walk. The tick that waits for its minute looks before the wait, so that the look (a few
  // file-system calls) does not hold up the minute's sounds.
  plan::follow_clock_file(form, shared, files);
  if (waits_for_minute(shared, now.second) &&
      now.millisecond >= window::timer_interval_ms - minute_lead_ms) {
    // The sound's device is got ready while the tick waits: a device held longer starts later.
    cue_next_minute(player, shared, now);
    clock.wait_for_second_after(now);
    now = clock.now();
  }
  const std::u16string text = window::clock_text(now);
  serve(form, shared, files, player, now, text);
  // The clock shows the new second once the sounds have started.
  form.set_caption(Control::nou_t, text);
}

}  // namespace scheduler
