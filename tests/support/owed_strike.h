// The files, clock and player of a window that owes a one-time entry's strike which the full
// disk refused: for the endings that must still make their last try.
#pragma once

#include <cerrno>

#include "events/events.h"
#include "plan/shared.h"
#include "support/fake_form.h"
#include "support/recording_player.h"
#include "support/test_files.h"
#include "window/form.h"

namespace testing_support {

struct OwedStrike {
  OwedStrike() { files.files["clock.ini"] = "7:31,,\x8c\x8e,,,,,,\x92\x50\r\n"; }  // 7:31 月 単

  // Arms the window opened on these files and serves the entry's minute, a Monday, with every
  // write refused: the strike is owed from then on.
  void owe(window::Form& form, plan::Shared& shared) {
    shared.wav_path = u"chime.wav";
    events::click(window::Control::str, form, shared, files, clock, player);
    files.refuse_writes = ENOSPC;
    clock.set(2026, 12, 21, 7, 31, 0);
    events::tick(form, shared, files, clock, player);
  }

  TestFiles files;
  FakeClock clock;
  RecordingPlayer player;
};

}  // namespace testing_support
