// Arming the plan readies the sound, so that the first signal starts as soon as later ones.

#include <gtest/gtest.h>

#include <string>

#include "plan/shared.h"
#include "scheduler/scheduler.h"
#include "support/fake_form.h"

namespace {

struct ArmCase {
  const char* name;
  std::u16string wav_path;
  bool prepared;
};

TEST(ArmingSound, StartReadiesTheSoundOnlyWhenThePlanIsArmed) {
  const ArmCase cases[] = {
      {"armed plan readies the sound", u"chime.wav", true},
      {"no sound file: not armed, nothing readied", u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeForm form;
    form.lists[window::Control::on_List] = {u"7:30,,月,,,,,,毎"};
    plan::Shared shared;
    shared.wav_path = c.wav_path;
    scheduler::str_Click(form, shared, form.clock(), form.player());
    EXPECT_EQ(form.fake_player.prepared, c.prepared);
    EXPECT_TRUE(form.fake_player.played.empty()) << "arming sounds nothing";
  }
}

}  // namespace
