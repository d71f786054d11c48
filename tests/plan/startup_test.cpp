#include "plan/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "scheduler/scheduler.h"
#include "support/case_name.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

using testing_support::FakeForm;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::Control;

// Every file of the folder with its bytes; directories by name alone.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const auto name = std::filesystem::relative(entry.path(), folder).string();
    files[name] = entry.is_regular_file() ? read_bytes(entry.path()) : "<dir>";
  }
  return files;
}

void expect_window_as_designed(const FakeForm& form, const plan::Shared& shared) {
  EXPECT_EQ(shared.run_mode, plan::run_mode_started);
  EXPECT_EQ(form.text(Control::str), plan::caption_started);
  EXPECT_EQ(form.text(Control::nou_t), u"7:29:59");  // the fake clock's reading
  EXPECT_EQ(form.text(Control::Combo1), u"");
  EXPECT_EQ(form.text(Control::on_time), u"");
  for (auto box : {Control::Check1, Control::Check2, Control::Check3, Control::Check4,
                   Control::Check5, Control::Check6, Control::Check7, Control::Option1}) {
    EXPECT_TRUE(form.is_checked(box));
  }
  EXPECT_FALSE(form.is_checked(Control::Option2));
  EXPECT_TRUE(form.messages.empty());
  EXPECT_TRUE(form.notices.empty());
  EXPECT_TRUE(form.dialog_calls.empty());
  EXPECT_FALSE(form.unloaded);
}

TEST(StartUp, NeitherFileOpensAnEmptyWindowAndCreatesNoFile) {
  TempFolder folder;
  FakeForm form;
  form.lists[Control::on_List] = {u"left over"};
  plan::Shared shared;
  shared.run_mode = plan::run_mode_armed;

  plan::Form_Load(form, shared, form.files(), form.clock());

  expect_window_as_designed(form, shared);
  EXPECT_TRUE(form.items(Control::on_List).empty());
  EXPECT_TRUE(form.items(Control::Combo1).empty());
  EXPECT_TRUE(form.items(Control::on_time).empty());
  EXPECT_EQ(form.text(Control::Label2), u"");
  EXPECT_EQ(shared.wav_path, u"");
  EXPECT_EQ(shared.settings_at_start, storage::ReadStatus::absent);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

enum class Place { none, file, directory, unreadable };

struct StartCase {
  const char* name;
  Place hour_place = Place::none;
  std::string_view hour_bytes = "";
  Place clock_place = Place::none;
  std::string_view clock_bytes = "";
  std::vector<std::u16string> hours{}, minutes{};
  std::u16string label{};
  std::vector<std::u16string> entries{};
};

using testing_support::PrintTo;

const StartCase start_cases[] = {
    {.name = "three lines fill both boxes and the label",
     .hour_place = Place::file,
     .hour_bytes = "7,8,9\r\n00,30\r\nC:\\sounds\\chime.wav\r\n",
     .hours = {u"7", u"8", u"9"},
     .minutes = {u"00", u"30"},
     .label = u"C:\\sounds\\chime.wav"},
    {.name = "empty first line gives the hour box no choices",
     .hour_place = Place::file,
     .hour_bytes = "\r\n00,15,30,45\r\n/a.wav",
     .minutes = {u"00", u"15", u"30", u"45"},
     .label = u"/a.wav"},
    {.name = "trailing comma adds an empty last choice",
     .hour_place = Place::file,
     .hour_bytes = "7,8,\r\n00,\r\n\r\n",
     .hours = {u"7", u"8", u""},
     .minutes = {u"00", u""}},
    {.name = "one line only leaves the minutes and the label empty",
     .hour_place = Place::file,
     .hour_bytes = "7",
     .hours = {u"7"}},
    {.name = "path with kanji, commas and blanks is shown whole",
     .hour_place = Place::file,
     .hour_bytes = "7\r\n00\r\n/home/user/\x89\xb9 1, 2.wav\r\nignored\r\n",
     .hours = {u"7"},
     .minutes = {u"00"},
     .label = u"/home/user/音 1, 2.wav"},
    {.name = "directory named hour.ini counts as no file",
     .hour_place = Place::directory,
     .clock_place = Place::file,
     .clock_bytes = "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n",
     .entries = {u"7:30,,月,,,,,,毎"}},
    {.name = "unreadable hour.ini reads like an empty one",
     .hour_place = Place::unreadable,
     .hour_bytes = "7,8\r\n00\r\n/a.wav\r\n",
     .clock_place = Place::file,
     .clock_bytes = "7:30,,,,,,,,\x96\x88\r\n",
     .entries = {u"7:30,,,,,,,,毎"}},
    {.name = "directory named clock.ini gives an empty list",
     .hour_place = Place::file,
     .hour_bytes = "7\r\n00\r\n/a.wav\r\n",
     .clock_place = Place::directory,
     .hours = {u"7"},
     .minutes = {u"00"},
     .label = u"/a.wav"},
    {.name = "unreadable clock.ini gives an empty list",
     .hour_place = Place::file,
     .hour_bytes = "7\r\n00\r\n/a.wav\r\n",
     .clock_place = Place::unreadable,
     .clock_bytes = "7:30,,,,,,,,\x96\x88\r\n",
     .hours = {u"7"},
     .minutes = {u"00"},
     .label = u"/a.wav"},
    {.name = "empty line in clock.ini hides nothing behind it",
     .clock_place = Place::file,
     .clock_bytes = "7:30,,,,,,,,\x96\x88\r\n\r\n8:00,,,,,,,,\x92\x50\r\n",
     .entries = {u"7:30,,,,,,,,毎", u"8:00,,,,,,,,単"}},
};

void put(const std::filesystem::path& name, Place place, std::string_view bytes) {
  if (place == Place::file || place == Place::unreadable) write_bytes(name, bytes);
  if (place == Place::directory) std::filesystem::create_directory(name);
}

class StartUpFiles : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUpFiles, PresentMissingOrBrokenAlwaysOpenTheWindow) {
  const StartCase& c = GetParam();
  TempFolder folder;
  put("hour.ini", c.hour_place, c.hour_bytes);
  put("clock.ini", c.clock_place, c.clock_bytes);
  testing_support::TestFiles files(testing_support::TestFiles::Backing::disk);
  if (c.hour_place == Place::unreadable) files.unreadable.insert("hour.ini");
  if (c.clock_place == Place::unreadable) files.unreadable.insert("clock.ini");
  FakeForm form;
  form.file_system = &files;
  plan::Shared shared;
  const auto before = snapshot(folder.path());

  plan::Form_Load(form, shared, form.files(), form.clock());

  expect_window_as_designed(form, shared);
  EXPECT_EQ(form.items(Control::Combo1), c.hours);
  EXPECT_EQ(form.items(Control::on_time), c.minutes);
  EXPECT_EQ(form.text(Control::Label2), c.label);
  EXPECT_EQ(shared.wav_path, c.label);
  EXPECT_EQ(shared.settings_at_start, c.hour_place == Place::file ? storage::ReadStatus::ok
                                      : c.hour_place == Place::unreadable
                                          ? storage::ReadStatus::failed
                                          : storage::ReadStatus::absent);
  EXPECT_EQ(form.items(Control::on_List), c.entries);
  EXPECT_EQ(snapshot(folder.path()), before);
}
INSTANTIATE_TEST_SUITE_P(, StartUpFiles, ::testing::ValuesIn(start_cases),
                         testing_support::RowName{});

// Records which control each change touched, so that the steps can be seen in their order.
class RecordingForm : public FakeForm {
 public:
  void set_caption(Control c, std::u16string_view caption) override {
    note(c);
    FakeForm::set_caption(c, caption);
  }
  void add_item(Control c, std::u16string_view item) override {
    note(c);
    FakeForm::add_item(c, item);
  }
  void set_items(Control c, const std::vector<std::u16string>& items) override {
    note(c);
    FakeForm::set_items(c, items);
  }
  std::vector<Control> touched;

 private:
  // A box filled item by item counts as one step.
  void note(Control c) {
    if (touched.empty() || touched.back() != c) touched.push_back(c);
  }
};

TEST(StartUp, StepsRunInTheirOrder) {
  TempFolder folder;
  write_bytes("hour.ini", "7,8\r\n00,30\r\n/a.wav\r\n");
  write_bytes("clock.ini", "7:30,,,,,,,,\x96\x88\r\n");
  RecordingForm form;
  plan::Shared shared;

  plan::Form_Load(form, shared, form.files(), form.clock());

  EXPECT_EQ(form.touched,
            (std::vector<Control>{Control::on_List, Control::nou_t, Control::Label2,
                                  Control::Combo1, Control::on_time, Control::on_List}));
  EXPECT_EQ(form.items(Control::on_List), std::vector<std::u16string>{u"7:30,,,,,,,,毎"});
}

TEST(ShutDown, EndUnloadsAtOnceAndWritesNothing) {
  TempFolder folder;
  write_bytes("hour.ini", "7\r\n30\r\n/a.wav\r\n");
  write_bytes("clock.ini", "7:30,,\x8c\x8e,,,,,,\x92\x50\r\n");
  const auto before = snapshot(folder.path());
  {
    FakeForm form;
    plan::Shared shared;
    plan::Form_Load(form, shared, form.files(), form.clock());
    scheduler::str_Click(form, shared, form.clock(), form.player());
    ASSERT_EQ(shared.run_mode, plan::run_mode_armed);

    plan::Command1_Click(form);
    EXPECT_TRUE(form.unloaded);
    EXPECT_FALSE(plan::Form_Unload(form));
    EXPECT_TRUE(form.messages.empty());
  }
  EXPECT_EQ(snapshot(folder.path()), before);

  // The next start is not armed: the entry's minute comes and nothing sounds.
  FakeForm form;
  plan::Shared shared;
  plan::Form_Load(form, shared, form.files(), form.clock());
  EXPECT_EQ(shared.run_mode, plan::run_mode_started);
  EXPECT_EQ(form.text(Control::str), plan::caption_started);
  form.fake_clock.set(2026, 12, 21, 7, 30, 0);  // a Monday
  scheduler::Timer1_Timer(form, shared, form.files(), form.clock(), form.player());
  EXPECT_TRUE(form.fake_player.played.empty());
  EXPECT_EQ(snapshot(folder.path()), before);
}

}  // namespace
