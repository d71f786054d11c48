#include "editing/editing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "scheduler/scheduler.h"
#include "storage/codec.h"
#include "storage/entry.h"
#include "storage/schedule_files.h"

namespace editing {

using window::Control;

namespace {

constexpr std::array<Control, 7> day_boxes = {Control::Check1, Control::Check2, Control::Check3,
                                              Control::Check4, Control::Check5, Control::Check6,
                                              Control::Check7};

// A "," would end the time cell early and shift every later cell; a line break or another
// control character would break the line itself.
bool breaks_the_line(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) {
    return c == u',' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
  });
}

// One edit of the list box, made at the list's version `before`: a line added at its end, or
// the line at `removed` taken out.
struct Edit {
  std::uint64_t before = 0;
  std::u16string_view added;
  std::optional<std::size_t> removed;
};

// The list's lines as clock.ini bytes after `edit`: the bytes kept for the list before it are
// changed in place when they still stand for it, else every line is converted.
const std::string& bytes_after(window::Form& form, window::Shared& shared, const Edit& edit) {
  storage::ListBytes& kept = shared.list_bytes;
  const std::uint64_t now = form.items_version(Control::on_List);
  const std::size_t count = form.item_count(Control::on_List);
  if (kept.stand_for(edit.before)) {
    // A list box that did not take the edit (one that ran out of room, say) holds other lines
    // than the edit would give: then they are converted as the list shows them.
    bool made = true;
    if (edit.removed) {
      made = kept.erase(*edit.removed, now);
    } else {
      kept.append(edit.added, now);
    }
    if (made && kept.lines() == count) return kept.bytes();
  }
  std::string bytes;
  form.for_each_item(Control::on_List, [&](std::u16string_view item) {
    storage::append_cp932(item, bytes);
    bytes += storage::line_end;
  });
  kept.keep_formatted(std::move(bytes), count, now);
  return kept.bytes();
}

void save_entries(window::Form& form, window::Shared& shared, const Edit& edit) {
  const std::string& bytes = bytes_after(form, shared, edit);
  const auto result = form.files().replace(shared.clock_file.name(), bytes);
  if (result) shared.clock_file.note_written(form.files(), bytes);
  // The plan stops before the box opens: ticks arrive while it is open, and an armed tick
  // would serve the old table and write it back over the list.
  scheduler::stop_for_edit(form, shared);
  if (!result) form.show_msg(clock_write_failed_notice);
}

}  // namespace

std::u16string set_week(const window::Form& form) {
  std::u16string week;
  for (std::size_t d = 0; d < day_boxes.size(); ++d) {
    if (d > 0) week += u',';
    if (form.is_checked(day_boxes[d])) week += storage::day_marks[d];
  }
  if (form.is_checked(Control::Option1)) {
    week += u',';
    week += storage::weekly_mark;
  }
  if (form.is_checked(Control::Option2)) {
    week += u',';
    week += storage::once_mark;
  }
  return week;
}

void save_Click(window::Form& form, window::Shared& shared) {
  const std::u16string hour = form.text(Control::Combo1);
  const std::u16string minute = form.text(Control::on_time);
  if (hour.empty() && minute.empty()) {
    form.show_msg(missing_input_notice);
    return;
  }
  if (breaks_the_line(hour) || breaks_the_line(minute)) {
    form.show_msg(bad_time_char_notice);
    return;
  }
  if (!storage::cp932_can_hold(hour) || !storage::cp932_can_hold(minute)) {
    form.show_msg(unsavable_char_notice);
    return;
  }
  const std::u16string new_entry = hour + u":" + minute + u"," + set_week(form);

  // The file as it stands now: an edit made to it since it was read shows in the list first,
  // and the duplicate is looked for in it.
  const auto look = scheduler::follow_clock_file(form, shared, true);
  if (shared.clock_file.unreadable()) {
    form.show_msg(clock_write_failed_notice);
    return;
  }
  if (look.read && look.read->status == storage::ReadStatus::ok &&
      form.files().is_ordinary_file(storage::clock_file_name)) {
    if (storage::clock_lines_hold(look.read->bytes, new_entry)) return;
  }
  const std::uint64_t before = form.items_version(Control::on_List);
  form.add_item(Control::on_List, new_entry);
  save_entries(form, shared, {before, new_entry, std::nullopt});
}

void del_Click(window::Form& form, window::Shared& shared) {
  const auto selected = form.selected_index(Control::on_List);
  if (!selected || *selected >= form.item_count(Control::on_List)) return;
  const auto look = shared.clock_file.look(form.files(), true);
  if (look.changed) {
    // The list shows the file as edited elsewhere: the chosen line goes only if it still stands
    // where it stood. (Only then is the chosen text needed: a copy of a long list takes a while.)
    const std::u16string chosen = form.items(Control::on_List)[*selected];
    scheduler::take_clock_file_change(form, shared, look);
    const auto now = form.items(Control::on_List);
    if (*selected >= now.size() || now[*selected] != chosen) {
      form.show_msg(changed_elsewhere_notice);
      return;
    }
  }
  if (shared.clock_file.unreadable()) {
    form.show_msg(clock_write_failed_notice);
    return;
  }
  const std::uint64_t before = form.items_version(Control::on_List);
  form.remove_item(Control::on_List, *selected);
  save_entries(form, shared, {before, {}, *selected});
}

void Command2_Click(window::Form& form, window::Shared& shared) {
  const std::u16string chosen = form.open_file_dialog(u"", window::wav_filter);
  if (chosen.empty()) return;
  // A CR would end the third line of hour.ini early and the path would read back cut short;
  // a lone LF belongs to the line and comes back whole.
  if (!storage::cp932_can_hold(chosen) || chosen.find(u'\r') != std::u16string::npos) {
    form.show_msg(unsavable_char_notice);
    return;
  }
  form.set_caption(Control::Label2, chosen);
  shared.wav_path = chosen;
  // The choices are written back as the file holds them now, not as they were at start-up: an
  // edit made to them since is kept.
  const auto file = form.files().read(storage::settings_file_name);
  if (file.status == storage::ReadStatus::ok) {
    auto now = storage::parse_settings(file.bytes);
    shared.hour_list = std::move(now.hour_list);
    shared.min_list = std::move(now.min_list);
  }
  const storage::Settings settings{shared.hour_list.value_or(storage::default_hour_choices()),
                                   shared.min_list.value_or(storage::default_minute_choices()),
                                   shared.wav_path};
  if (shared.settings_unread || file.status == storage::ReadStatus::failed ||
      !storage::save_settings(form.files(), settings)) {
    form.show_msg(settings_write_failed_notice);
  }
}

}  // namespace editing
