// A window without a toolkit as start-up leaves it, on the files of the current folder: for the
// tests of what the user's presses and the tick then do to the plan and the files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/events.h"
#include "plan/shared.h"
#include "plan/startup.h"
#include "scheduler/scheduler.h"
#include "storage/file_system.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "window/form.h"

namespace testing_support {

// What a StartedWindow starts on.
struct WindowStart {
  std::optional<std::string_view> hour_ini = std::nullopt;   // written before start-up when given
  std::optional<std::string_view> clock_ini = std::nullopt;  // likewise
  storage::FileSystem* files = nullptr;      // the window's files; the real ones when none
  window::LocalTime at = FakeClock{}.time;   // the clock at start-up: Monday 7:29:59
  bool armed = false;                        // START pressed once started
  std::u16string_view sound = u"chime.wav";  // chosen first if start-up found no sound file
};

class StartedWindow {
 public:
  explicit StartedWindow(const WindowStart& start = {}) {
    if (start.hour_ini) write_bytes("hour.ini", *start.hour_ini);
    if (start.clock_ini) write_bytes("clock.ini", *start.clock_ini);
    if (start.files) form.file_system = start.files;
    form.fake_clock.time = start.at;
    plan::Form_Load(form, shared, form.files(), form.clock());
    if (start.armed) arm(start.sound);
  }

  // START pressed, with `sound` chosen first if start-up found no sound file.
  void arm(std::u16string_view sound = u"chime.wav") {
    if (shared.wav_path.empty()) shared.wav_path = std::u16string(sound);
    scheduler::str_Click(form, shared, form.clock(), form.player());
  }
  // The tick at that time of the Monday.
  void tick(int h, int mi, int s) {
    form.fake_clock.set(2026, 12, 21, h, mi, s);
    events::tick(form, shared, form.files(), form.clock(), form.player());
  }
  // An entry typed into the two boxes, with no day ticked and weekly chosen.
  void type_entry(std::u16string_view hour, std::u16string_view minute) {
    form.captions[window::Control::Combo1] = std::u16string(hour);
    form.captions[window::Control::on_time] = std::u16string(minute);
    for (const auto day :
         {window::Control::Check1, window::Control::Check2, window::Control::Check3,
          window::Control::Check4, window::Control::Check5, window::Control::Check6,
          window::Control::Check7}) {
      form.checked[day] = false;
    }
    form.checked[window::Control::Option1] = true;
    form.checked[window::Control::Option2] = false;
  }
  std::vector<std::u16string> list() const { return form.items(window::Control::on_List); }

  FakeForm form;
  plan::Shared shared;
};

}  // namespace testing_support
