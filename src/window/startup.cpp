#include "window/startup.h"

#include "storage/schedule_files.h"

namespace window {

void Form_Load(Form& form, Shared& shared) {
  form.set_items(Control::on_List, {});
  shared.run_mode = run_mode_started;
  form.set_caption(Control::nou_t, clock_text(form.clock().now()));
  if (form.files().is_ordinary_file(storage::settings_file_name)) {
    const storage::ReadResult file = form.files().read(storage::settings_file_name);
    // An unreadable file reads like an empty one.
    storage::Settings settings;
    if (file.status == storage::ReadStatus::ok) {
      settings = storage::parse_settings(file.bytes);
    } else {
      shared.settings_unread = true;
    }
    shared.wav_path = settings.wav_path;
    form.set_caption(Control::Label2, shared.wav_path);
    form.set_items(Control::Combo1, settings.hour_list);
    form.set_items(Control::on_time, settings.min_list);
    shared.hour_list = std::move(settings.hour_list);
    shared.min_list = std::move(settings.min_list);
  }
  const storage::ReadResult list = shared.clock_file.load(form.files());
  if (list.status == storage::ReadStatus::ok) {
    form.set_items(Control::on_List, storage::parse_clock_lines(list.bytes));
    shared.list_bytes.keep_read(list.bytes, form.items_version(Control::on_List));
  }
}

void Command1_Click(Form& form) { form.unload(); }

bool Form_Unload(Form&) { return false; }

}  // namespace window
