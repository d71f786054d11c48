// Which handler each control's click runs, and when the next tick is due: the part of event
// handling that both window backends share.

#include "events/events.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/case_name.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"

namespace {

using testing_support::FakeForm;
using testing_support::PrintTo;
using testing_support::TempFolder;
using window::Control;

struct Rig {
  TempFolder folder;
  FakeForm form;
  plan::Shared shared;
};

struct ButtonCase {
  const char* name;
  Control button;
  std::u16string_view wav_path = u"";
  void (*expect)(const Rig&);  // what the button's own handler leaves behind
};

const ButtonCase button_cases[] = {
    {.name = "START arms the plan",
     .button = Control::str,
     .wav_path = u"chime.wav",
     .expect =
         [](const Rig& rig) {
           EXPECT_EQ(rig.shared.run_mode, plan::run_mode_armed);
           EXPECT_TRUE(rig.form.dialog_calls.empty());
         }},
    {.name = "the sound button opens the file dialog",
     .button = Control::Command2,
     .expect =
         [](const Rig& rig) {
           EXPECT_EQ(rig.form.dialog_calls.size(), 1U);
           EXPECT_EQ(rig.shared.run_mode, plan::run_mode_started);
         }},
    {.name = "the end button unloads the window",
     .button = Control::Command1,
     .expect = [](const Rig& rig) { EXPECT_TRUE(rig.form.unloaded); }},
    // Nothing typed: the registration is refused with a notice, the list stays empty.
    {.name = "registering with nothing typed gives a notice",
     .button = Control::save,
     .expect =
         [](const Rig& rig) {
           EXPECT_EQ(rig.form.messages.size(), 1U);
           EXPECT_FALSE(rig.form.unloaded);
         }},
    // Nothing selected: the deletion does nothing.
    {.name = "deleting with nothing selected does nothing",
     .button = Control::del,
     .expect = [](const Rig& rig) { EXPECT_TRUE(rig.form.messages.empty()); }},
};

class Click : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(Click, EachButtonRunsItsOwnHandler) {
  const ButtonCase& c = GetParam();
  Rig rig;
  rig.shared.wav_path = std::u16string(c.wav_path);
  EXPECT_TRUE(events::click(c.button, rig.form, rig.shared, rig.form.files(), rig.form.clock(),
                            rig.form.player()));
  c.expect(rig);
}
INSTANTIATE_TEST_SUITE_P(, Click, ::testing::ValuesIn(button_cases), testing_support::RowName{});

struct InertCase {
  const char* name;
  Control control;
};

const InertCase inert_cases[] = {
    {"Label1", Control::Label1},   {"Check1", Control::Check1}, {"Option2", Control::Option2},
    {"on_List", Control::on_List}, {"Combo1", Control::Combo1}, {"Timer1", Control::Timer1},
    {"Form1", Control::Form1},
};

class ClickWithoutHandler : public ::testing::TestWithParam<InertCase> {};

TEST_P(ClickWithoutHandler, RunsNothing) {
  Rig rig;
  EXPECT_FALSE(events::click(GetParam().control, rig.form, rig.shared, rig.form.files(),
                             rig.form.clock(), rig.form.player()));
  EXPECT_EQ(rig.shared.run_mode, plan::run_mode_started);
  EXPECT_TRUE(rig.form.messages.empty());
  EXPECT_TRUE(rig.form.dialog_calls.empty());
  EXPECT_FALSE(rig.form.unloaded);
}
INSTANTIATE_TEST_SUITE_P(, ClickWithoutHandler, ::testing::ValuesIn(inert_cases),
                         testing_support::RowName{});

struct TickCase {
  const char* name;
  bool armed;
  int second, millisecond;  // of the clock's reading now
  int delay_ms;
};

const TickCase tick_cases[] = {
    {.name = "on the second", .armed = false, .second = 10, .millisecond = 0, .delay_ms = 1005},
    {.name = "on the mark", .armed = false, .second = 10, .millisecond = 5, .delay_ms = 1000},
    {.name = "half way", .armed = false, .second = 10, .millisecond = 500, .delay_ms = 505},
    {.name = "at the last millisecond",
     .armed = false,
     .second = 10,
     .millisecond = 999,
     .delay_ms = 6},
    {.name = "before a minute, not armed",
     .armed = false,
     .second = 59,
     .millisecond = 5,
     .delay_ms = 1000},
    {.name = "armed, within a minute",
     .armed = true,
     .second = 58,
     .millisecond = 5,
     .delay_ms = 1000},
    {.name = "armed, before a minute",
     .armed = true,
     .second = 59,
     .millisecond = 5,
     .delay_ms = 975},
    {.name = "armed, just out of the lead",
     .armed = true,
     .second = 59,
     .millisecond = 979,
     .delay_ms = 1},
    {.name = "armed, within the lead",
     .armed = true,
     .second = 59,
     .millisecond = 980,
     .delay_ms = 25},
    {.name = "armed, at the last millisecond",
     .armed = true,
     .second = 59,
     .millisecond = 999,
     .delay_ms = 6},
};

class NextTick : public ::testing::TestWithParam<TickCase> {};

// Every tick reads a new second; while armed, the one that reads a minute comes early enough to
// wait for it, unless it is too late for that.
TEST_P(NextTick, FiresAfterTheNextSecondOrBeforeAnArmedMinute) {
  plan::Shared shared;
  if (GetParam().armed) {
    shared.sched = plan::Table{};
    shared.run_mode = plan::run_mode_armed;
  }
  window::LocalTime now{2026, 12, 21, 7, 29, GetParam().second, GetParam().millisecond};
  EXPECT_EQ(events::next_tick_in_ms(shared, now), GetParam().delay_ms);
}
INSTANTIATE_TEST_SUITE_P(, NextTick, ::testing::ValuesIn(tick_cases), testing_support::RowName{});

}  // namespace
