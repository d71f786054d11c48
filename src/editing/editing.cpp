#include "editing/editing.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "plan/clock_list.h"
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

// How many times a registration or a deletion is made again on clock.ini as it then stands,
// when each save finds that someone else wrote the file meanwhile.
constexpr int save_attempts = 3;

// The list was changed: clock.ini is rewritten from it, and the plan waits for START. Returns
// false only when someone else wrote the file meanwhile: their file stands, and the change is
// to be made again on it. Any other failure is told here.
bool save_entries(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
  const storage::WriteResult result = plan::save_from_list(form, shared, files);
  // The plan stops before the box opens: ticks arrive while it is open, and an armed tick
  // would serve the old table and write it back over the list.
  plan::stop_for_edit(form, shared);
  if (result) {
    plan::note_saved(form, shared);
  } else if (!result.is_changed_elsewhere()) {
    form.show_msg(clock_write_failed_notice);
  }
  return !result.is_changed_elsewhere();
}

// Someone kept writing clock.ini while it was being saved: the list shows their file, and the
// user is told that the change was not written.
void give_up_saving(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
  plan::follow_clock_file(form, shared, files, storage::WatchedFile::Reading::always);
  form.show_msg(clock_write_failed_notice);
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

void save_Click(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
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

  for (int attempt = 0; attempt < save_attempts; ++attempt) {
    // The file as it stands now: an edit made to it since it was read shows in the list
    // first, and the duplicate is looked for in it.
    const auto look =
        plan::follow_clock_file(form, shared, files, storage::WatchedFile::Reading::always);
    if (shared.clock_file.unreadable()) {
      form.show_msg(clock_write_failed_notice);
      return;
    }
    if (look.read && look.read->status == storage::ReadStatus::ok &&
        files.is_ordinary_file(storage::clock_file_name)) {
      const auto lines = storage::parse_clock_lines(look.read->bytes);
      if (std::find(lines.begin(), lines.end(), new_entry) != lines.end()) return;
    }
    form.add_item(Control::on_List, new_entry);
    if (save_entries(form, shared, files)) return;
  }
  give_up_saving(form, shared, files);
}

void del_Click(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
  const auto selected = form.selected_index(Control::on_List);
  if (!selected || *selected >= form.item_count(Control::on_List)) return;
  const std::u16string chosen = form.items(Control::on_List)[*selected];
  for (int attempt = 0; attempt < save_attempts; ++attempt) {
    const auto look =
        plan::follow_clock_file(form, shared, files, storage::WatchedFile::Reading::always);
    if (look.changed) {
      // The list shows the file as edited elsewhere: the chosen line goes only if it still
      // stands where it stood.
      const std::vector<std::u16string> now = form.items(Control::on_List);
      if (*selected >= now.size() || now[*selected] != chosen) {
        form.show_msg(changed_elsewhere_notice);
        return;
      }
    }
    if (shared.clock_file.unreadable()) {
      form.show_msg(clock_write_failed_notice);
      return;
    }
    form.remove_item(Control::on_List, *selected);
    if (save_entries(form, shared, files)) return;
  }
  give_up_saving(form, shared, files);
}

void Command2_Click(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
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
  storage::LoadedSettings now = storage::load_settings(files);
  if (now.status == storage::ReadStatus::ok) {
    shared.hour_list = std::move(now.settings.hour_list);
    shared.min_list = std::move(now.settings.min_list);
  }
  const storage::Settings settings{shared.hour_list.value_or(storage::default_hour_choices()),
                                   shared.min_list.value_or(storage::default_minute_choices()),
                                   shared.wav_path};
  if (shared.settings_unread || now.status == storage::ReadStatus::failed ||
      !storage::save_settings(files, settings)) {
    form.show_msg(settings_write_failed_notice);
  }
}

}  // namespace editing
