#include "scheduler/scheduler.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/codec.h"
#include "storage/entry.h"
#include "storage/schedule_files.h"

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

void note_armed(window::TickMemory& memory, std::int64_t clock_minute) {
  if (memory.last_tick_minute) memory.served.insert(*memory.last_tick_minute);
  // START may come before the first tick has read the clock: its own reading counts.
  memory.served.insert(clock_minute);
}

void stop_for_edit(window::Form& form, window::Shared& shared) {
  shared.run_mode = window::run_mode_edited;
  form.set_caption(Control::str, caption_edited);
}

storage::WatchedFile::Look follow_clock_file(window::Form& form, window::Shared& shared,
                                             bool read_anyway) {
  storage::WatchedFile::Look look = shared.clock_file.look(form.files(), read_anyway);
  take_clock_file_change(form, shared, look);
  return look;
}

void take_clock_file_change(window::Form& form, window::Shared& shared,
                            const storage::WatchedFile::Look& look) {
  if (!look.changed) return;
  if (look.read && look.read->status != storage::ReadStatus::failed) {
    form.set_items(Control::on_List, storage::parse_clock_lines(look.read->bytes));
    shared.list_bytes.keep_read(look.read->bytes, form.items_version(Control::on_List));
  }
  stop_for_edit(form, shared);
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
  note_armed(shared.tick, window::minute_number(form.clock().now()));
  form.prepare_sound();
}

void on_m(window::Form& form, const window::Shared& shared) { form.play(shared.wav_path); }

namespace {

// Calls `each(text, trailing_commas)` for every row that the write-back keeps, in the table's
// order: a row with eight or more empty cells (a one-time entry with no day left) is left out.
template <typename Each>
void for_each_kept_row(const window::Table& table, Each each) {
  for (std::size_t r = 0; r < table.size(); ++r) {
    const window::RowView::Shape shape = table.shape(r);
    if (shape.empty_cells > 7) continue;
    each(table[r].text(), shape.trailing_commas);
  }
}

}  // namespace

std::vector<std::u16string> written_back_lines(const window::Table& table) {
  std::vector<std::u16string> lines;
  lines.reserve(table.size());
  for_each_kept_row(table, [&](std::u16string_view text, std::size_t trailing_commas) {
    std::u16string& line = lines.emplace_back();
    line.reserve(text.size() + trailing_commas);
    line = text;
    line.append(trailing_commas, u',');
  });
  return lines;
}

std::string written_back_bytes(const window::Table& table) {
  static const std::string comma = storage::encode_cp932(u",");
  std::size_t size = 0;
  for (const window::RowView row : table) size += 2 * row.text().size() + 16;
  std::string bytes;
  bytes.reserve(size);
  for_each_kept_row(table, [&](std::u16string_view text, std::size_t trailing_commas) {
    storage::append_cp932(text, bytes);
    for (std::size_t c = 0; c < trailing_commas; ++c) bytes += comma;
    bytes += storage::line_end;
  });
  return bytes;
}

namespace {

// Tells the user how a write-back's write came out: a failure once, in passing, until a
// write-back succeeds again.
void tell_write_back(window::Form& form, window::Shared& shared,
                     const storage::WriteResult& result) {
  if (!result) {
    if (!shared.write_back_failing) form.show_notice(write_failed_notice);
    shared.write_back_failing = true;
  } else if (shared.write_back_failing) {
    form.show_notice(u"");
    shared.write_back_failing = false;
  }
}

// ... of the write begun last, once it is done.
void tell_write_back(window::Form& form, window::Shared& shared) {
  if (const auto result = shared.clock_file.written(form.files())) {
    tell_write_back(form, shared, *result);
  }
}

// `looked` says that the caller looked at clock.ini a moment ago and found it unchanged (the
// tick looks before its walk), so that a large file is not read twice in one tick.
void write_back(window::Form& form, window::Shared& shared, bool looked = false) {
  if (!shared.sched) return;
  // Someone else's edit is never overwritten: the plan stops and the list shows the edit.
  if (!looked && follow_clock_file(form, shared).changed) return;
  tell_write_back(form, shared);
  std::string bytes = written_back_bytes(*shared.sched);
  if (shared.clock_file.holds(bytes)) return;
  // The list shows the lines being written (as reading them back would give them: they hold no
  // line break of their own), also when the write fails, so that the next save keeps them.
  form.set_items(Control::on_List, written_back_lines(*shared.sched));
  if (shared.clock_file.unreadable()) {
    // A file that could not be read holds entries that were never loaded.
    tell_write_back(form, shared, storage::WriteResult::failure(EACCES, "read"));
    return;
  }
  // The write goes on while the window does (the next tick, or any other use of the file,
  // takes its outcome in); where it is done at once, its outcome is told at once.
  shared.clock_file.begin_write(form.files(), std::move(bytes));
  if (!shared.clock_file.writing(form.files())) tell_write_back(form, shared);
}

}  // namespace

void Debug_pc(window::Form& form, window::Shared& shared) { write_back(form, shared); }

void Timer1_Timer(window::Form& form, window::Shared& shared) {
  const window::LocalTime now = form.clock().now();
  const std::u16string text = window::clock_text(now);
  form.set_caption(Control::nou_t, text);
  tell_write_back(form, shared);
  // An edit made to clock.ini by someone else shows in the list and stops the plan before the
  // walk; the write-back after the walk relies on this look.
  follow_clock_file(form, shared);
  const bool armed = shared.run_mode == window::run_mode_armed && shared.sched.has_value();
  if (!should_serve(shared.tick, window::minute_number(now), armed)) return;

  const std::u16string now_hm = text.substr(0, text.rfind(u':'));
  const int day = window::weekday(now);
  const std::u16string_view today = storage::day_marks[static_cast<std::size_t>(day)];
  const std::size_t day_cell = storage::first_day_cell + static_cast<std::size_t>(day);
  // Every one-time row of this minute is written back, but once, after the walk: a row's own
  // write-back would hold every later signal of the minute behind a whole rewrite of the file,
  // and the file and the list come out the same either way.
  // Only the rows filed under this time are looked at, in the table's order.
  bool once_rows_matched = false;
  auto& table = *shared.sched;
  for (const std::uint32_t r : table.rows_at(now_hm)) {
    const window::RowView row = table[r];
    if (row.cell(storage::time_cell) != now_hm) continue;
    if (row.cell(storage::mode_cell) == storage::once_mark) {
      if (row.cell(day_cell) == today) {
        on_m(form, shared);
        table.clear_cell(r, day_cell);
      }
      once_rows_matched = true;
    } else if (row.cell(storage::mode_cell) == storage::weekly_mark) {
      if (row.cell(day_cell) == today) on_m(form, shared);
    }
  }
  if (once_rows_matched) write_back(form, shared, true);
}

}  // namespace scheduler
