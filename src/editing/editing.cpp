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
  plan::change_list(form, shared, files, unsettled_register_notice,
                    [&](const std::vector<std::u16string>& lines) {
                      // A line already in the file ends the click without a word.
                      if (std::find(lines.begin(), lines.end(), new_entry) != lines.end()) {
                        return false;
                      }
                      form.add_item(Control::on_List, new_entry);
                      return true;
                    });
}

void del_Click(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
  const auto selected = form.selected_index(Control::on_List);
  if (!selected || *selected >= form.item_count(Control::on_List)) return;
  plan::change_list(form, shared, files, unsettled_delete_notice,
                    [&](const std::vector<std::u16string>&) {
                      // The list shows the file as it stands; an edit seen only now has not
                      // settled, so the chosen line is still the one the user chose.
                      form.remove_item(Control::on_List, *selected);
                      return true;
                    });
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
  // edit made to them since is kept. A file gone since start-up is made again with the boxes'
  // choices; one that never stood, with the default choices.
  storage::LoadedSettings now = storage::load_settings(files);
  storage::Settings& settings = now.settings;
  if (now.status != storage::ReadStatus::ok) {
    const bool read_at_start = shared.settings_at_start == storage::ReadStatus::ok;
    settings.hour_list =
        read_at_start ? form.items(Control::Combo1) : storage::default_hour_choices();
    settings.min_list =
        read_at_start ? form.items(Control::on_time) : storage::default_minute_choices();
  }
  settings.wav_path = shared.wav_path;
  if (shared.settings_at_start == storage::ReadStatus::failed ||
      now.status == storage::ReadStatus::failed || !storage::save_settings(files, settings)) {
    form.show_msg(settings_write_failed_notice);
  }
}

}  // namespace editing
