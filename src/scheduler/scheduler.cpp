#include "scheduler/scheduler.h"

#include <algorithm>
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

void note_armed(window::TickMemory& memory, std::int64_t minute) {
  if (memory.last_tick_minute) memory.served.insert(*memory.last_tick_minute);
  memory.served.insert(minute);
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
  // START may come before the first tick, or between a minute's start and its first tick.
  note_armed(shared.tick, window::minute_number(form.clock().now()));
  form.prepare_sound();
}

void on_m(window::Form& form, const window::Shared& shared) { form.play(shared.wav_path); }

std::vector<std::u16string> written_back_lines(const window::Table& table) {
  std::vector<std::u16string> lines;
  lines.reserve(table.size());
  for (const auto& row : table) {
    const auto empty =
        std::count_if(row.begin(), row.end(), [](const auto& c) { return c.empty(); });
    if (empty > 7) continue;
    std::u16string line = row[0];
    for (std::size_t c = 1; c < row.size(); ++c) {
      line += u',';
      line += row[c];
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

namespace {

// Writes the table back; returns the lines now in clock.ini, or nothing when the write failed.
std::optional<std::vector<std::u16string>> write_back(window::Form& form, window::Shared& shared) {
  if (!shared.sched) return std::nullopt;
  std::vector<std::u16string> lines = written_back_lines(*shared.sched);
  const auto result = schedule::save_list(form.files(), lines);
  if (!result) {
    if (!shared.write_back_failing) form.show_notice(write_failed_notice);
    shared.write_back_failing = true;
    return std::nullopt;
  }
  if (shared.write_back_failing) {
    form.show_notice(u"");
    shared.write_back_failing = false;
  }
  return lines;
}

// The list follows clock.ini. When the file cannot be read back, an empty list would let the
// next registration overwrite every entry, so the list shows what was just written instead, or
// stays as it was when nothing was written.
void reload_list(window::Form& form, const std::optional<std::vector<std::u16string>>& written) {
  const schedule::ReadResult file = form.files().read(schedule::clock_file_name);
  if (file.status == schedule::ReadStatus::ok) {
    form.set_items(Control::on_List, schedule::parse_clock_lines(file.bytes));
  } else if (written) {
    form.set_items(Control::on_List, *written);
  }
}

}  // namespace

void Debug_pc(window::Form& form, window::Shared& shared) { write_back(form, shared); }

void Timer1_Timer(window::Form& form, window::Shared& shared) {
  const window::LocalTime now = form.clock().now();
  const std::u16string text = window::clock_text(now);
  form.set_caption(Control::nou_t, text);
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
  if (once_rows_matched) reload_list(form, write_back(form, shared));
}

}  // namespace scheduler
