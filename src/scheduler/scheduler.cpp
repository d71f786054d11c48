#include "scheduler/scheduler.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "schedule/codec.h"
#include "schedule/entry.h"
#include "schedule/schedule_files.h"

namespace scheduler {

using window::Control;

window::Row row_of(std::u16string_view item) { return window::Row(std::u16string(item)); }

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

void note_armed(window::TickMemory& memory) {
  if (memory.last_tick_minute) memory.served.insert(*memory.last_tick_minute);
}

void str_Click(window::Form& form, window::Shared& shared) {
  if (shared.wav_path.empty()) {
    shared.sched = window::Table(form.item_count(Control::on_List));
    form.show_msg(no_sound_notice);
    return;
  }
  // Each row is made from its item straight away: no copy of the whole list on the way.
  std::size_t units = 0;
  form.for_each_item(Control::on_List, [&](std::u16string_view item) { units += item.size(); });
  window::Table table;
  table.reserve(form.item_count(Control::on_List), units);
  form.for_each_item(Control::on_List, [&](std::u16string_view item) { table.add(item); });
  table.index();
  shared.sched = std::move(table);
  shared.run_mode = window::run_mode_armed;
  form.set_caption(Control::str, caption_armed);
  note_armed(shared.tick);
}

void on_m(window::Form& form, const window::Shared& shared) { form.play(shared.wav_path); }

std::vector<std::u16string> written_back_lines(const window::Table& table) {
  std::vector<std::u16string> lines;
  lines.reserve(table.size());
  for (const window::RowView row : table) {
    if (row.empty_cells() > 7) continue;
    lines.push_back(row.joined());
  }
  return lines;
}

std::string written_back_bytes(const window::Table& table) {
  static const std::string comma = schedule::encode_cp932(u",");
  std::size_t size = 0;
  for (const window::RowView row : table) size += 2 * row.text().size() + 16;
  std::string bytes;
  bytes.reserve(size);
  for (const window::RowView row : table) {
    if (row.empty_cells() > 7) continue;
    schedule::append_cp932(row.text(), bytes);
    for (std::size_t c = 0; c < row.trailing_commas(); ++c) bytes += comma;
    bytes += schedule::line_end;
  }
  return bytes;
}

namespace {

// What a write-back did: whether clock.ini already held the table's bytes.
struct WrittenBack {
  bool unchanged = false;
};

// Writes the table back; returns nothing when the write failed. When clock.ini already holds
// the very bytes of the table, it is left as it is.
std::optional<WrittenBack> write_back(window::Form& form, window::Shared& shared) {
  if (!shared.sched) return std::nullopt;
  const std::string bytes = written_back_bytes(*shared.sched);
  const schedule::ReadResult current = form.files().read(schedule::clock_file_name);
  WrittenBack done;
  done.unchanged = current.status == schedule::ReadStatus::ok && current.bytes == bytes;
  if (!done.unchanged) {
    const auto result = schedule::save_clock_bytes(form.files(), bytes);
    if (!result) {
      if (!shared.write_back_failing) form.show_notice(write_failed_notice);
      shared.write_back_failing = true;
      return std::nullopt;
    }
  }
  if (shared.write_back_failing) {
    form.show_notice(u"");
    shared.write_back_failing = false;
  }
  return done;
}

// The list follows clock.ini. When the file cannot be read back, an empty list would let the
// next registration overwrite every entry, so the list shows what was just written instead, or
// stays as it was when nothing was written. A file left as it was is not read again: it holds
// the table's lines.
void reload_list(window::Form& form, const window::Table& table,
                 const std::optional<WrittenBack>& written) {
  if (written && written->unchanged) {
    form.set_items(Control::on_List, written_back_lines(table));
    return;
  }
  const schedule::ReadResult file = form.files().read(schedule::clock_file_name);
  if (file.status == schedule::ReadStatus::ok) {
    form.set_items(Control::on_List, schedule::parse_clock_lines(file.bytes));
  } else if (written) {
    form.set_items(Control::on_List, written_back_lines(table));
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
  // Only the rows filed under this time are looked at, in the table's order.
  bool once_rows_matched = false;
  auto& table = *shared.sched;
  for (const std::uint32_t r : table.rows_at(now_hm)) {
    const window::RowView row = table[r];
    if (row.cell(schedule::time_cell) != now_hm) continue;
    if (row.cell(schedule::mode_cell) == schedule::once_mark) {
      if (row.cell(day_cell) == today) {
        on_m(form, shared);
        table.clear_cell(r, day_cell);
      }
      once_rows_matched = true;
    } else if (row.cell(schedule::mode_cell) == schedule::weekly_mark) {
      if (row.cell(day_cell) == today) on_m(form, shared);
    }
  }
  if (once_rows_matched) reload_list(form, table, write_back(form, shared));
}

}  // namespace scheduler
