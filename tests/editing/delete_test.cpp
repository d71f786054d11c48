#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/editing.h"
#include "storage/schedule_files.h"
#include "support/started_window.h"
#include "support/temp_folder.h"

namespace {

using testing_support::read_bytes;
using testing_support::StartedWindow;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::Control;

// Three entries in CP932: Monday weekly, Friday once, and a written-back line (ten cells).
constexpr std::string_view three_entries =
    "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n"
    "12:00,,,,,,\x8b\xe0,,\x92\x50\r\n"
    "18:45,\x93\xfa,,,,,,\x93\x79,\x96\x88,\r\n";

TEST(Delete, FirstOfThreeLeavesTheOtherTwoInOrder) {
  TempFolder folder;
  StartedWindow w({.clock_ini = three_entries, .armed = true});
  const auto table_before = w.shared.sched;
  w.form.selected = 0;

  editing::del_Click(w.form, w.shared, w.form.files());

  const std::vector<std::u16string> rest = {u"12:00,,,,,,金,,単", u"18:45,日,,,,,,土,毎,"};
  EXPECT_EQ(w.form.items(Control::on_List), rest);
  EXPECT_EQ(read_bytes("clock.ini"),
            "12:00,,,,,,\x8b\xe0,,\x92\x50\r\n18:45,\x93\xfa,,,,,,\x93\x79,\x96\x88,\r\n");
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_edited);
  EXPECT_EQ(w.form.text(Control::str), plan::caption_edited);
  EXPECT_EQ(w.shared.sched, table_before);
  EXPECT_TRUE(w.form.messages.empty());
}

TEST(Delete, TheOnlyEntryLeavesAnEmptyFile) {
  TempFolder folder;
  StartedWindow w({.clock_ini = "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n", .armed = true});
  w.form.selected = 0;

  editing::del_Click(w.form, w.shared, w.form.files());

  EXPECT_TRUE(w.form.items(Control::on_List).empty());
  ASSERT_TRUE(std::filesystem::is_regular_file("clock.ini"));
  EXPECT_EQ(read_bytes("clock.ini"), "");
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_edited);
}

TEST(Delete, NothingSelectedDoesNothing) {
  TempFolder folder;
  StartedWindow w({.clock_ini = three_entries, .armed = true});
  // Different bytes in the file than in the list, so any rewrite would show.
  write_bytes("clock.ini", "23:59,,,,,,,,\x96\x88\r\n");
  const auto list_before = w.form.items(Control::on_List);
  w.form.selected.reset();

  editing::del_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(w.form.items(Control::on_List), list_before);
  EXPECT_EQ(read_bytes("clock.ini"), "23:59,,,,,,,,\x96\x88\r\n");
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_armed);
  EXPECT_EQ(w.form.text(Control::str), plan::caption_armed);
  EXPECT_TRUE(w.form.messages.empty());
}

// Edits one after another write the list as it stands each time, whether the list came from a
// file written as the program writes it, from one with an empty line, or was changed by other
// means between two edits (a write-back fills it anew).
TEST(Delete, EditsInARowWriteTheListAsItStands) {
  TempFolder folder;
  for (const std::string_view file : {three_entries, std::string_view("A\r\n\r\nB\r\nC")}) {
    StartedWindow w({.clock_ini = file, .armed = true});
    w.form.selected = 1;
    editing::del_Click(w.form, w.shared, w.form.files());
    w.form.captions[Control::Combo1] = u"9";
    w.form.captions[Control::on_time] = u"10";
    editing::save_Click(w.form, w.shared, w.form.files());
    w.form.lists[Control::on_List][1] = u"6:00,,,,,,,,\u6bce";
    w.form.selected = 0;
    editing::del_Click(w.form, w.shared, w.form.files());
    w.form.captions[Control::on_time] = u"20";
    editing::save_Click(w.form, w.shared, w.form.files());
    EXPECT_EQ(w.form.lists[Control::on_List].size(), 3u);
    EXPECT_EQ(read_bytes("clock.ini"), storage::format_clock_lines(w.form.items(Control::on_List)));
  }
}

}  // namespace
