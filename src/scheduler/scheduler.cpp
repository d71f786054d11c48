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

bool armed(const plan::Shared& shared) {
  return shared.run_mode == plan::run_mode_armed && shared.sched.has_value();
}

// Tells the user how a write-back came out: a failure once, in passing, until a write-back
// succeeds again.
void tell_write_back(window::Form& form, plan::Shared& shared, const storage::WriteResult& result) {
  if (!result.kept.empty()) form.show_notice(plan::kept_notice(result.kept));
  if (!result) {
    if (!shared.write_back_failing && result.kept.empty()) {
      form.show_notice(plan::write_failed_notice);
    }
    shared.write_back_failing = true;
  } else if (shared.write_back_failing) {
    form.show_notice(u"");
    shared.write_back_failing = false;
  }
}

// The lines of `lines` with the owed strikes made where their rows still stand as they stood.
std::vector<std::u16string> struck(std::vector<std::u16string> lines,
                                   const std::vector<plan::Shared::Strike>& owed) {
  for (const auto& strike : owed) {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::u16string& line) {
      return plan::Row(line) == strike.before;
    });
    if (found == lines.end()) continue;  // gone or changed: the edit takes its place
    if (strike.after.empty_cells() <= 7) {
      *found = strike.after.joined();
    } else {
      lines.erase(found);
    }
  }
  return lines;
}

void written_back(plan::Shared& shared) {
  shared.write_back_owed = false;
  shared.strikes.clear();
}

}  // namespace

void Debug_pc(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
  if (!shared.sched) return;
  const bool edited = plan::follow_clock_file(form, shared, files).changed;
  std::vector<std::u16string> lines;
  if (armed(shared) && !edited) {
    // The file holds what the table was armed with: the table is written back whole.
    lines = written_back_lines(*shared.sched);
  } else {
    // Someone else edited the file: the strikes go into it once it has settled (a later tick
    // tries again), where their rows still stand. The list shows the file as it stands, or the
    // lines a failed write-back was to write.
    if (!shared.clock_file.settled()) return;
    lines = struck(form.items(Control::on_List), shared.strikes);
  }
  const std::string bytes = storage::format_clock_lines(lines);
  if (shared.clock_file.holds(bytes)) {
    written_back(shared);
    tell_write_back(form, shared, storage::WriteResult::success());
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
  const storage::WriteResult result = shared.clock_file.replace(files, bytes);
  if (result) written_back(shared);
  if (result.is_changed_elsewhere()) {
    // Someone wrote the file while it was being replaced: their file stands, is followed as any
    // edit is, and takes the strikes once it has settled.
    plan::follow_clock_file(form, shared, files, storage::WatchedFile::Reading::always);
    if (!result.kept.empty()) form.show_notice(plan::kept_notice(result.kept));
    return;
  }
  tell_write_back(form, shared, result);
}

void before_end(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
  if (!shared.write_back_owed) return;
  // The struck days that clock.ini has not taken: one more try, and the user is told before the
  // window goes when it fails again.
  Debug_pc(form, shared, files);
  if (shared.write_back_owed) form.show_msg(plan::write_failed_notice);
}

namespace {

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
// the one-time ones.
void serve(plan::Shared& shared, window::Player& player, const window::LocalTime& now,
           const std::u16string& text) {
  if (!should_serve(shared.tick, window::minute_number(now), armed(shared))) return;

  const std::u16string now_hm = hours_and_minutes(text);
  const int day = window::weekday(now);
  const std::size_t day_cell = storage::first_day_cell + static_cast<std::size_t>(day);
  for (plan::Row& row : *shared.sched) {
    if (row.cell(storage::time_cell) != now_hm) continue;
    const bool once = row.cell(storage::mode_cell) == storage::once_mark;
    if (sounds(row, now_hm, day)) {
      on_m(player, shared);
      if (once) {
        plan::Row before = row;
        row.clear_cell(day_cell);
        shared.strikes.push_back({std::move(before), row});
      }
    }
    // Every one-time row of the minute has the table written back, whether or not it sounded.
    shared.write_back_owed = shared.write_back_owed || once;
  }
}

}  // namespace

bool next_tick_leads_minute(const plan::Shared& shared, int second) {
  return armed(shared) && second == 59;
}

void Timer1_Timer(window::Form& form, plan::Shared& shared, storage::FileSystem& files,
                  window::Clock& clock, window::Player& player) {
  window::LocalTime now = clock.now();
  // An edit made to clock.ini by someone else shows in the list and stops the plan before the
  // walk. The tick that waits for its minute looks before the wait, so that the look (a few
  // file-system calls) does not hold up the minute's sounds.
  plan::follow_clock_file(form, shared, files);
  // This is that tick when it reads the minute's lead: a timer later than that reads second 0
  // at once, as every other tick reads its second.
  const bool leads_minute = next_tick_leads_minute(shared, now.second) &&
                            now.millisecond >= window::ms_per_second - minute_lead_ms;
  if (leads_minute) {
    // The sound's device is got ready while the tick waits: a device held longer starts later.
    cue_next_minute(player, shared, now);
    clock.wait_for_second_after(now);
    now = clock.now();
  }
  const std::u16string text = window::clock_text(now);
  serve(shared, player, now, text);
  // The table is written back once, after the walk (a row's own write-back would hold every
  // later signal of the minute behind a whole rewrite of the file); one that could not be
  // written is tried again at every tick until the file takes it.
  if (shared.write_back_owed) Debug_pc(form, shared, files);
  // The clock shows the new second once the sounds have started.
  form.set_caption(Control::nou_t, text);
}

}  // namespace scheduler
