#include "plan/clock_list.h"

namespace plan {

using window::Control;

void fill_list(window::Form& form, Shared& shared, storage::FileSystem& files) {
  std::vector<std::u16string> items = storage::load_list(files, shared.clock_file);
  if (shared.clock_file.unreadable()) return;
  form.set_items(Control::on_List, items);
}

storage::WriteResult save_from_list(window::Form& form, Shared& shared,
                                    storage::FileSystem& files) {
  return storage::save_list(files, shared.clock_file, form.items(Control::on_List));
}

void note_saved(window::Form& form, Shared& shared) {
  if (!shared.write_back_failing) return;
  form.show_notice(u"");
  shared.write_back_failing = false;
}

void stop_for_edit(window::Form& form, Shared& shared) {
  shared.run_mode = run_mode_edited;
  form.set_caption(Control::str, caption_edited);
}

storage::WatchedFile::Look follow_clock_file(window::Form& form, Shared& shared,
                                             storage::FileSystem& files,
                                             storage::WatchedFile::Reading reading) {
  const storage::WatchedFile::Look look = shared.clock_file.look(files, reading);
  if (!look.changed) return look;
  fill_list(form, shared, files);
  stop_for_edit(form, shared);
  note_saved(form, shared);
  return look;
}

}  // namespace plan
