// The guards in front of every rewrite of clock.ini: a file that cannot be read is not replaced
// by the minute's write-back nor by 削除, and a duplicate is found in a file that the program
// has not written for a while.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "editing/editing.h"
#include "plan/startup.h"
#include "scheduler/scheduler.h"
#include "storage/schedule_files.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

using testing_support::FakeForm;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::TestFiles;
using testing_support::write_bytes;
using window::Control;
using Texts = std::vector<std::u16string>;

// 7:30 on Monday and Friday, once; 9:00 on Monday, weekly.
constexpr std::string_view held =
    "7:30,,\x8c\x8e,,,,\x8b\xe0,,\x92\x50\r\n9:00,,\x8c\x8e,,,,,,\x96\x88\r\n";

// The window over clock.ini in memory, after start-up; the clock stands at Monday 7:29:59.
struct Window {
  explicit Window(std::string_view clock_ini) {
    files.files[storage::clock_file_name] = std::string(clock_ini);
    form.file_system = &files;
    plan::Form_Load(form, shared, form.files(), form.clock());
  }
  void tick(int h, int mi, int s) {
    form.fake_clock.set(2026, 12, 21, h, mi, s);
    scheduler::Timer1_Timer(form, shared, form.files(), form.clock());
  }
  std::string& on_disk() { return files.files[storage::clock_file_name]; }
  TestFiles files;
  FakeForm form;
  plan::Shared shared;
};

TEST(Guards, TheWriteBackNeverReplacesAFileThatCouldNotBeRead) {
  Window w(held);
  w.shared.wav_path = u"chime.wav";
  scheduler::str_Click(w.form, w.shared, w.form.clock());
  w.files.unreadable.insert(storage::clock_file_name);
  const long writes = w.files.writes;
  w.tick(7, 30, 0);
  EXPECT_EQ(w.form.played, Texts{u"chime.wav"}) << "the signal sounds all the same";
  EXPECT_EQ(w.files.writes, writes) << "nothing is written over entries never seen";
  EXPECT_EQ(w.on_disk(), held);
  EXPECT_EQ(w.form.notices, Texts{std::u16string(scheduler::write_failed_notice)});
  EXPECT_TRUE(w.form.messages.empty()) << "the write-back never blocks";
  EXPECT_EQ(w.form.items(Control::on_List), (Texts{u"7:30,,,,,,金,,単,", u"9:00,,月,,,,,,毎,"}))
      << "the list keeps the strike for the next save";
}

TEST(Guards, DeletingNeverReplacesAFileThatCouldNotBeRead) {
  Window w(held);
  const Texts listed = w.form.items(Control::on_List);
  ASSERT_EQ(listed.size(), 2u);
  w.form.selected = 0;
  w.files.unreadable.insert(storage::clock_file_name);
  const long writes = w.files.writes;
  editing::del_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(w.files.writes, writes);
  EXPECT_EQ(w.on_disk(), held);
  EXPECT_EQ(w.form.messages, Texts{std::u16string(editing::clock_write_failed_notice)});
  EXPECT_EQ(w.form.items(Control::on_List), listed) << "nothing leaves the list that stays on disk";
}

// The real file, last written a minute before the window opened: a look at its stamp alone
// would not read it again.
TEST(Guards, ADuplicateOfAnEntryInAFileWrittenAMinuteAgoIsStillRefused) {
  TempFolder folder;
  constexpr std::string_view monday_weekly = "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n";
  write_bytes("clock.ini", monday_weekly);
  std::filesystem::last_write_time(
      "clock.ini", std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  FakeForm form;
  plan::Shared shared;
  plan::Form_Load(form, shared, form.files(), form.clock());
  scheduler::Timer1_Timer(form, shared, form.files(), form.clock());  // a look in between
  form.captions[Control::Combo1] = u"7";
  form.captions[Control::on_time] = u"30";
  for (const Control day : {Control::Check1, Control::Check2, Control::Check3, Control::Check4,
                            Control::Check5, Control::Check6, Control::Check7}) {
    form.checked[day] = day == Control::Check2;
  }
  form.checked[Control::Option1] = true;
  form.checked[Control::Option2] = false;
  editing::save_Click(form, shared, form.files());
  EXPECT_EQ(read_bytes("clock.ini"), monday_weekly);
  EXPECT_EQ(form.items(Control::on_List), Texts{u"7:30,,月,,,,,,毎"});
  EXPECT_TRUE(form.messages.empty()) << "a duplicate is refused without a notice";
}

}  // namespace
