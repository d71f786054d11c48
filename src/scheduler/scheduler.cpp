#include "scheduler/scheduler.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "schedule/entry.h"
#include "schedule/schedule_files.h"

namespace scheduler {

using window::Control;

window::Row row_of(std::u16string_view item) {
  window::Row row;
  std::size_t start = 0;
  for (std::size_t cell = 0; cell < schedule::cells_per_row; ++cell) {
    const std::size_t comma = item.find(u',', start);
    if (comma == std::u16string_view::npos || cell + 1 == schedule::cells_per_row) {
      row[cell] = item.substr(start);
      break;
    }
    row[cell] = item.substr(start, comma - start);
    start = comma + 1;
  }
  return row;
}

bool should_serve(window::TickMemory& memory, std::int64_t minute, bool armed) {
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

void note_armed(window::TickMemory& memory, std::int64_t clock_minute) {
  if (memory.last_tick_minute) memory.served.insert(*memory.last_tick_minute);
  // START may come before the first tick has read the clock: its own reading counts.
  memory.served.insert(clock_minute);
}

void stop_for_edit(window::Form& form, window::Shared& shared) {
  shared.run_mode = window::run_mode_edited;
  form.set_caption(Control::str, caption_edited);
}

schedule::WatchedFile::Look follow_clock_file(window::Form& form, window::Shared& shared,
                                              bool read_anyway) {
  schedule::WatchedFile::Look look = shared.clock_file.look(form.files(), read_anyway);
  take_clock_file_change(form, shared, look);
  return look;
}

void take_clock_file_change(window::Form& form, window::Shared& shared,
                            const schedule::WatchedFile::Look& look) {
  if (!look.changed) return;
  if (look.read && look.read->status != schedule::ReadStatus::failed) {
    form.set_items(Control::on_List, schedule::parse_clock_lines(look.read->bytes));
  }
  stop_for_edit(form, shared);
}

void str_Click(window::Form& form, window::Shared& shared) {
  const std::vector<std::u16string> items = form.items(Control::on_List);
  shared.sched = window::Table(items.size());
  if (shared.wav_path.empty()) {
    form.show_msg(no_sound_notice);
    return;
  }
  auto& table = *shared.sched;
  for (std::size_t r = 0; r < items.size(); ++r) table[r] = row_of(items[r]);
  shared.run_mode = window::run_mode_armed;
  form.set_caption(Control::str, caption_armed);
  note_armed(shared.tick, window::minute_number(form.clock().now()));
}

void on_m(window::Form& form, const window::Shared& shared) { form.play(shared.wav_path); }

std::vector<std::u16string> written_back_lines(const window::Table& table) {
  std::vector<std::u16string> lines;
  lines.reserve(table.size());
  for (const auto& row : table) {
    const auto empty =
        std::count_if(row.begin(), row.end(), [](const auto& c) { return c.empty(); });
    if (empty > 7) continue;
    std::size_t length = row.size() - 1;
    for (const auto& cell : row) length += cell.size();
    std::u16string line;
    line.reserve(length);
    line += row[0];
    for (std::size_t c = 1; c < row.size(); ++c) {
      line += u',';
      line += row[c];
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

namespace {

void write_back(window::Form& form, window::Shared& shared) {
  if (!shared.sched) return;
  // Someone else's edit is never overwritten: the plan stops and the list shows the edit.
  if (follow_clock_file(form, shared).changed) return;
  const std::string bytes = schedule::format_clock_lines(written_back_lines(*shared.sched));
  if (shared.clock_file.holds(bytes)) return;
  // A file that could not be read holds entries that were never loaded.
  const auto result = shared.clock_file.unreadable()
                          ? schedule::WriteResult::failure(EACCES, "read")
                          : form.files().replace(shared.clock_file.name(), bytes);
  form.set_items(Control::on_List, schedule::parse_clock_lines(bytes));
  if (!result) {
    if (!shared.write_back_failing) form.show_notice(write_failed_notice);
    shared.write_back_failing = true;
    return;
  }
  shared.clock_file.note_written(form.files(), bytes);
  if (shared.write_back_failing) {
    form.show_notice(u"");
    shared.write_back_failing = false;
  }
}

}  // namespace

void Debug_pc(window::Form& form, window::Shared& shared) { write_back(form, shared); }

void Timer1_Timer(window::Form& form, window::Shared& shared) {
  const window::LocalTime now = form.clock().now();
  const std::u16string text = window::clock_text(now);
  form.set_caption(Control::nou_t, text);
  follow_clock_file(form, shared);
  const bool armed = shared.run_mode == window::run_mode_armed && shared.sched.has_value();
  if (!should_serve(shared.tick, window::minute_number(now), armed)) return;

  const std::u16string now_hm = text.substr(0, text.rfind(u':'));
  const int day = window::weekday(now);
  const std::u16string_view today = schedule::day_marks[static_cast<std::size_t>(day)];
  const std::size_t day_cell = schedule::first_day_cell + static_cast<std::size_t>(day);
  // Every one-time row of this minute is written back, but once, after the walk: a row's own
  // write-back would hold every later signal of the minute behind a whole rewrite of the file,
  // and the file and the list come out the same either way.
  bool once_rows_matched = false;
  for (auto& row : *shared.sched) {
    if (row[schedule::time_cell] != now_hm) continue;
    if (row[schedule::mode_cell] == schedule::once_mark) {
      if (row[day_cell] == today) {
        on_m(form, shared);
        row[day_cell].clear();
      }
      once_rows_matched = true;
    } else if (row[schedule::mode_cell] == schedule::weekly_mark) {
      if (row[day_cell] == today) on_m(form, shared);
    }
  }
  if (once_rows_matched) write_back(form, shared);
}

}  // namespace scheduler
