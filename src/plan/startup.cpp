#include "plan/startup.h"

#include "plan/clock_list.h"
#include "storage/schedule_files.h"

namespace plan {

using window::Control;

void Form_Load(window::Form& form, Shared& shared, storage::FileSystem& files,
               window::Clock& clock) {
  form.set_items(Control::on_List, {});
  shared.run_mode = run_mode_started;
  form.set_caption(Control::nou_t, window::clock_text(clock.now()));
  if (files.is_ordinary_file(storage::settings_file_name)) {
    storage::LoadedSettings loaded = storage::load_settings(files);
    // An unreadable file reads like an empty one, and is never written over.
    shared.settings_at_start = loaded.status;
    shared.wav_path = loaded.settings.wav_path;
    form.set_caption(Control::Label2, shared.wav_path);
    form.set_items(Control::Combo1, loaded.settings.hour_list);
    form.set_items(Control::on_time, loaded.settings.min_list);
  }
  fill_list(form, shared, files);
}

void Command1_Click(window::Form& form) { form.unload(); }

bool Form_Unload(window::Form&) { return false; }

}  // namespace plan
