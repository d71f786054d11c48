// A day struck from a one-time entry that clock.ini could not take (a full disk, say) is not
// dropped: every later tick writes it again until the file holds it, and the window's close
// tries once more and tells the user when that fails too.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "events/events.h"
#include "plan/clock_list.h"
#include "plan/startup.h"
#include "scheduler/scheduler.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::TestFiles;
using testing_support::write_bytes;

// 7:31 月金 単, and 9:00 月 毎.
const std::string plan_file =
    "7:31,,\x8c\x8e,,,,\x8b\xe0,,\x92\x50\r\n"
    "9:00,,\x8c\x8e,,,,,,\x96\x88\r\n";
const std::string struck_file =
    "7:31,,,,,,\x8b\xe0,,\x92\x50,\r\n"
    "9:00,,\x8c\x8e,,,,,,\x96\x88,\r\n";
const std::u16string failed_notice(plan::write_failed_notice);

struct Armed {
  Armed() {
    write_bytes("clock.ini", plan_file);
    form.file_system = &files;
    plan::Form_Load(form, shared, files, form.clock());
    shared.wav_path = u"chime.wav";
    scheduler::str_Click(form, shared, form.clock(), form.player());
  }
  void tick(int h, int mi, int s) {
    form.fake_clock.set(2026, 12, 21, h, mi, s);  // a Monday
    events::tick(form, shared, files, form.clock(), form.player());
  }
  TempFolder folder;
  TestFiles files{TestFiles::Backing::disk};
  testing_support::FakeForm form;
  plan::Shared shared;
};

TEST(StrikeRetry, EveryLaterTickWritesTheStrikeUntilTheDiskTakesIt) {
  Armed a;
  a.files.refuse_writes = ENOSPC;
  a.tick(7, 31, 0);
  ASSERT_EQ(a.form.fake_player.played.size(), 1u);
  EXPECT_EQ(read_bytes("clock.ini"), plan_file);
  EXPECT_EQ(a.form.notices, std::vector<std::u16string>{failed_notice});

  a.tick(7, 31, 1);  // still full: tried, and told no second time
  EXPECT_EQ(a.files.writes, 2);
  EXPECT_EQ(a.form.notices, std::vector<std::u16string>{failed_notice});

  a.files.refuse_writes = 0;
  a.tick(7, 31, 2);  // the next second, not the next minute: nothing waits at risk that long
  EXPECT_EQ(read_bytes("clock.ini"), struck_file);
  EXPECT_EQ(a.form.notices, (std::vector<std::u16string>{failed_notice, u""}));
  a.tick(7, 31, 3);
  a.tick(7, 32, 0);
  EXPECT_EQ(a.files.writes, 3) << "once the file holds it, nothing more is written";
  EXPECT_EQ(a.shared.run_mode, plan::run_mode_armed);
}

// A registration while the strike is owed stops the plan: the strike still goes into the file,
// which the list's save may already have taken.
TEST(StrikeRetry, TheStrikeOutlivesAnEditOfTheListAndOfTheFile) {
  Armed a;
  a.files.refuse_writes = ENOSPC;
  a.tick(7, 31, 0);
  a.files.refuse_writes = 0;
  // Someone else rewrites clock.ini with a line of their own, keeping the struck row.
  write_bytes("clock.ini", plan_file + "6:00,,,,,,,,\x96\x88\r\n");
  a.tick(7, 31, 1);
  EXPECT_EQ(read_bytes("clock.ini"), plan_file + "6:00,,,,,,,,\x96\x88\r\n")
      << "nothing is written on an edit seen a moment ago";
  EXPECT_EQ(a.shared.run_mode, plan::run_mode_edited);
  a.files.let_settle();
  a.tick(7, 31, 2);
  EXPECT_EQ(read_bytes("clock.ini"),
            "7:31,,,,,,\x8b\xe0,,\x92\x50,\r\n"
            "9:00,,\x8c\x8e,,,,,,\x96\x88\r\n"
            "6:00,,,,,,,,\x96\x88\r\n");
  EXPECT_EQ(a.form.notices, (std::vector<std::u16string>{failed_notice, u""}));
}

TEST(StrikeRetry, TheCloseTriesOnceMoreAndTellsTheUserWhenItFails) {
  {
    Armed a;
    a.files.refuse_writes = ENOSPC;
    a.tick(7, 31, 0);
    a.files.refuse_writes = 0;
    EXPECT_FALSE(events::unload(a.form, a.shared, a.files));
    EXPECT_EQ(read_bytes("clock.ini"), struck_file);
    EXPECT_TRUE(a.form.messages.empty());
  }
  {
    Armed a;
    a.files.refuse_writes = ENOSPC;
    a.tick(7, 31, 0);
    EXPECT_FALSE(events::unload(a.form, a.shared, a.files)) << "the window closes all the same";
    EXPECT_EQ(a.form.messages, std::vector<std::u16string>{failed_notice});
    EXPECT_EQ(read_bytes("clock.ini"), plan_file);
  }
  {
    Armed a;  // nothing owed: the close writes nothing and says nothing
    a.tick(7, 31, 0);
    const long writes = a.files.writes;
    EXPECT_FALSE(events::unload(a.form, a.shared, a.files));
    EXPECT_EQ(a.files.writes, writes);
    EXPECT_TRUE(a.form.messages.empty());
  }
}

}  // namespace
