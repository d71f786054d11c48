// Which handler each control's click runs, and when the next tick is due: the part of event
// handling that both window backends share.

#include "events/events.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_form.h"
#include "support/temp_folder.h"

namespace {

using testing_support::FakeForm;
using testing_support::TempFolder;
using window::Control;

struct Rig {
  TempFolder folder;
  FakeForm form;
  window::Shared shared;
};

TEST(Click, EachButtonRunsItsOwnHandler) {
  {
    Rig rig;
    rig.shared.wav_path = u"chime.wav";
    EXPECT_TRUE(events::click(Control::str, rig.form, rig.shared));
    EXPECT_EQ(rig.shared.run_mode, window::run_mode_armed);
    EXPECT_TRUE(rig.form.dialog_calls.empty());
  }
  {
    Rig rig;
    EXPECT_TRUE(events::click(Control::Command2, rig.form, rig.shared));
    EXPECT_EQ(rig.form.dialog_calls.size(), 1U);
    EXPECT_EQ(rig.shared.run_mode, window::run_mode_started);
  }
  {
    Rig rig;
    EXPECT_TRUE(events::click(Control::Command1, rig.form, rig.shared));
    EXPECT_TRUE(rig.form.unloaded);
  }
  {
    // Nothing typed: the registration is refused with a notice, the list stays empty.
    Rig rig;
    EXPECT_TRUE(events::click(Control::save, rig.form, rig.shared));
    EXPECT_EQ(rig.form.messages.size(), 1U);
    EXPECT_FALSE(rig.form.unloaded);
  }
  {
    // Nothing selected: the deletion does nothing.
    Rig rig;
    EXPECT_TRUE(events::click(Control::del, rig.form, rig.shared));
    EXPECT_TRUE(rig.form.messages.empty());
  }
}

TEST(Click, ControlsWithoutAClickHandlerRunNothing) {
  for (const Control c : {Control::Label1, Control::Check1, Control::Option2, Control::on_List,
                          Control::Combo1, Control::Timer1, Control::Form1}) {
    Rig rig;
    EXPECT_FALSE(events::click(c, rig.form, rig.shared));
    EXPECT_EQ(rig.shared.run_mode, window::run_mode_started);
    EXPECT_TRUE(rig.form.messages.empty());
    EXPECT_TRUE(rig.form.dialog_calls.empty());
    EXPECT_FALSE(rig.form.unloaded);
  }
}

TEST(NextTick, FiresFiveMillisecondsIntoTheNextSecond) {
  const struct {
    int millisecond;
    int delay_ms;
  } cases[] = {{0, 1005}, {5, 1000}, {500, 505}, {994, 11}, {999, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(events::next_tick_in_ms(c.millisecond), c.delay_ms) << "at ." << c.millisecond;
  }
}

}  // namespace
