// A day struck from a one-time entry that clock.ini could not take (a full disk, say) is not
// dropped: every later tick writes it again until the file holds it, and the window's close
// tries once more and tells the user when that fails too.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "events/events.h"
#include "plan/clock_list.h"
#include "support/started_window.h"
#include "support/temp_folder.h"

namespace {

using testing_support::read_bytes;
using testing_support::StartedWindow;
using testing_support::TempFolder;
using testing_support::write_bytes;

// 7:31 月金 単, and 9:00 月 毎.
const std::string plan_file =
    "7:31,,\x8c\x8e,,,,\x8b\xe0,,\x92\x50\r\n"
    "9:00,,\x8c\x8e,,,,,,\x96\x88\r\n";
const std::string struck_file =
    "7:31,,,,,,\x8b\xe0,,\x92\x50,\r\n"
    "9:00,,\x8c\x8e,,,,,,\x96\x88,\r\n";
const std::u16string failed_notice(plan::write_failed_notice);

// The window started on the plan and armed.
const testing_support::WindowStart armed = {.clock_ini = plan_file, .armed = true};

// Monday 7:31 served while the disk is full: the strike is owed from then on.
void owe_the_strike(StartedWindow& a) {
  a.form.system_files.refuse_writes = ENOSPC;
  a.tick(7, 31, 0);
}

TEST(StrikeRetry, EveryLaterTickWritesTheStrikeUntilTheDiskTakesIt) {
  TempFolder folder;
  StartedWindow a(armed);
  owe_the_strike(a);
  ASSERT_EQ(a.form.fake_player.played.size(), 1u);
  EXPECT_EQ(read_bytes("clock.ini"), plan_file);
  EXPECT_EQ(a.form.notices, std::vector<std::u16string>{failed_notice});

  a.tick(7, 31, 1);  // still full: tried, and told no second time
  EXPECT_EQ(a.form.system_files.writes, 2);
  EXPECT_EQ(a.form.notices, std::vector<std::u16string>{failed_notice});

  a.form.system_files.refuse_writes = 0;
  a.tick(7, 31, 2);  // the next second, not the next minute: nothing waits at risk that long
  EXPECT_EQ(read_bytes("clock.ini"), struck_file);
  EXPECT_EQ(a.form.notices, (std::vector<std::u16string>{failed_notice, u""}));
  a.tick(7, 31, 3);
  a.tick(7, 32, 0);
  EXPECT_EQ(a.form.system_files.writes, 3) << "once the file holds it, nothing more is written";
  EXPECT_EQ(a.shared.run_mode, plan::run_mode_armed);
}

// A registration while the strike is owed stops the plan: the strike still goes into the file,
// which the list's save may already have taken.
TEST(StrikeRetry, TheStrikeOutlivesAnEditOfTheListAndOfTheFile) {
  TempFolder folder;
  StartedWindow a(armed);
  owe_the_strike(a);
  a.form.system_files.refuse_writes = 0;
  // Someone else rewrites clock.ini with a line of their own, keeping the struck row.
  write_bytes("clock.ini", plan_file + "6:00,,,,,,,,\x96\x88\r\n");
  a.tick(7, 31, 1);
  EXPECT_EQ(read_bytes("clock.ini"), plan_file + "6:00,,,,,,,,\x96\x88\r\n")
      << "nothing is written on an edit seen a moment ago";
  EXPECT_EQ(a.shared.run_mode, plan::run_mode_edited);
  a.form.system_files.let_settle();
  a.tick(7, 31, 2);
  EXPECT_EQ(read_bytes("clock.ini"),
            "7:31,,,,,,\x8b\xe0,,\x92\x50,\r\n"
            "9:00,,\x8c\x8e,,,,,,\x96\x88\r\n"
            "6:00,,,,,,,,\x96\x88\r\n");
  EXPECT_EQ(a.form.notices, (std::vector<std::u16string>{failed_notice, u""}));
}

TEST(StrikeRetry, TheCloseTriesOnceMoreAndTellsTheUserWhenItFails) {
  {
    TempFolder folder;
    StartedWindow a(armed);
    owe_the_strike(a);
    a.form.system_files.refuse_writes = 0;
    EXPECT_FALSE(events::unload(a.form, a.shared, a.form.files()));
    EXPECT_EQ(read_bytes("clock.ini"), struck_file);
    EXPECT_TRUE(a.form.messages.empty());
  }
  {
    TempFolder folder;
    StartedWindow a(armed);
    owe_the_strike(a);
    EXPECT_FALSE(events::unload(a.form, a.shared, a.form.files()))
        << "the window closes all the same";
    EXPECT_EQ(a.form.messages, std::vector<std::u16string>{failed_notice});
    EXPECT_EQ(read_bytes("clock.ini"), plan_file);
  }
  {
    TempFolder folder;  // nothing owed: the close writes nothing and says nothing
    StartedWindow a(armed);
    a.tick(7, 31, 0);
    const long writes = a.form.system_files.writes;
    EXPECT_FALSE(events::unload(a.form, a.shared, a.form.files()));
    EXPECT_EQ(a.form.system_files.writes, writes);
    EXPECT_TRUE(a.form.messages.empty());
  }
}

}  // namespace
