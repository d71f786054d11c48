#include "plan/clock_list.h"

#include <filesystem>

namespace plan {

using window::Control;

void fill_list(window::Form& form, Shared& shared, storage::FileSystem& files) {
  std::vector<std::u16string> items = storage::load_list(files, shared.clock_file);
  if (shared.clock_file.unreadable()) return;
  form.set_items(Control::on_List, items);
}

void stop_for_edit(window::Form& form, Shared& shared) {
  shared.run_mode = run_mode_edited;
  form.set_caption(Control::str, caption_edited);
}

storage::WatchedFile::Look follow_clock_file(window::Form& form, Shared& shared,
                                             storage::FileSystem& files,
                                             storage::WatchedFile::Reading reading) {
  storage::WatchedFile::Look look = shared.clock_file.look(files, reading);
  if (!look.changed) return look;
  // A change is only ever seen in bytes read: the list shows them as they were read.
  form.set_items(Control::on_List, storage::parse_clock_lines(look.read->bytes));
  stop_for_edit(form, shared);
  return look;
}

std::u16string kept_notice(const std::string& kept) {
  // The name is UTF-8 on both platforms (the file layer's own form).
  const std::u16string name =
      std::filesystem::path(std::u8string(kept.begin(), kept.end())).filename().u16string();
  return u"clock.ini と同時に保存された内容を " + name + u" に残しました。";
}

void change_list(window::Form& form, Shared& shared, storage::FileSystem& files,
                 std::u16string_view unsettled_notice,
                 const std::function<bool(const std::vector<std::u16string>& lines)>& change) {
  const storage::WatchedFile::Look look =
      follow_clock_file(form, shared, files, storage::WatchedFile::Reading::always);
  if (shared.clock_file.unreadable()) {
    form.show_msg(write_failed_notice);
    return;
  }
  if (!shared.clock_file.settled()) {
    form.show_msg(unsettled_notice);
    return;
  }
  const bool is_file = look.read && look.read->status == storage::ReadStatus::ok &&
                       files.is_ordinary_file(shared.clock_file.name());
  if (!change(is_file ? storage::parse_clock_lines(look.read->bytes)
                      : std::vector<std::u16string>{})) {
    return;
  }
  const storage::WriteResult result =
      storage::save_list(files, shared.clock_file, form.items(Control::on_List));
  // The plan stops before a box opens: ticks arrive while it is open, and an armed tick would
  // serve the old table and write it back over the list.
  stop_for_edit(form, shared);
  if (result) return;
  if (result.is_changed_elsewhere()) {
    // Someone wrote the file during the save: theirs stands, and the list shows it.
    follow_clock_file(form, shared, files, storage::WatchedFile::Reading::always);
  }
  if (!result.kept.empty()) {
    form.show_msg(kept_notice(result.kept));
  } else {
    form.show_msg(result.is_changed_elsewhere() ? unsettled_notice : write_failed_notice);
  }
}

}  // namespace plan
