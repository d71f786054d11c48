#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/editing.h"
#include "plan/startup.h"
#include "support/fake_form.h"
#include "support/started_window.h"
#include "support/temp_folder.h"

namespace {

using testing_support::FakeForm;
using testing_support::read_bytes;
using testing_support::StartedWindow;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::Control;

constexpr Control day_boxes[] = {Control::Check1, Control::Check2, Control::Check3, Control::Check4,
                                 Control::Check5, Control::Check6, Control::Check7};

// Sets the seven day boxes from "1" (ticked) and "0", Sunday first, and the option group.
void set_days_and_mode(FakeForm& form, std::string_view days, bool once) {
  for (std::size_t d = 0; d < 7; ++d) form.checked[day_boxes[d]] = days[d] == '1';
  form.checked[Control::Option1] = !once;
  form.checked[Control::Option2] = once;
}

// clock.ini lines in CP932: 7:30 for every day weekly, its written-back twin and its once twin.
constexpr std::string_view every_day_weekly =
    "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88\r\n";
constexpr std::string_view every_day_weekly_written_back =
    "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88,\r\n";
constexpr std::string_view every_day_once =
    "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x92\x50\r\n";
constexpr std::u16string_view every_day_weekly_text = u"7:30,日,月,火,水,木,金,土,毎";
constexpr std::u16string_view every_day_once_text = u"7:30,日,月,火,水,木,金,土,単";

struct RegisterCase {
  const char* name;
  std::optional<std::string_view> clock_before;  // none: no clock.ini
  std::u16string_view hour, minute;
  std::string_view days;  // Sunday first, "1" ticked
  bool once;
  // The line added, or none when the press must change nothing.
  std::optional<std::u16string_view> added;
  // clock.ini afterwards; only read when a line is added.
  std::string_view clock_after;
  std::u16string_view notice;  // empty: no box
};

const RegisterCase register_cases[] = {
    {"window as it starts gives every day weekly", std::nullopt, u"7", u"30", "1111111", false,
     every_day_weekly_text, every_day_weekly, u""},
    {"both boxes empty only tells the user", std::nullopt, u"", u"", "0100010", true, std::nullopt,
     "", editing::missing_input_notice},
    {"both boxes empty with a file changes nothing", every_day_weekly, u"", u"", "1111111", false,
     std::nullopt, "", editing::missing_input_notice},
    {"empty minute is kept when the hour is given", std::nullopt, u"7", u"", "1000000", false,
     u"7:,日,,,,,,,毎", "7:,\x93\xfa,,,,,,,\x96\x88\r\n", u""},
    {"empty hour is kept when the minute is given", std::nullopt, u"", u"30", "0000001", false,
     u":30,,,,,,,土,毎", ":30,,,,,,,\x93\x79,\x96\x88\r\n", u""},
    {"no day ticked still gives seven day cells", std::nullopt, u"7", u"30", "0000000", false,
     u"7:30,,,,,,,,毎", "7:30,,,,,,,,\x96\x88\r\n", u""},
    {"Monday and Friday weekly", std::nullopt, u"7", u"30", "0100010", false, u"7:30,,月,,,,金,,毎",
     "7:30,,\x8c\x8e,,,,\x8b\xe0,,\x96\x88\r\n", u""},
    {"once mode ends in the once mark", std::nullopt, u"7", u"30", "1111111", true,
     every_day_once_text, every_day_once, u""},
    {"texts are taken as typed, full-width digits included", std::nullopt, u"７", u" 30", "0000000",
     false, u"７: 30,,,,,,,,毎", "\x82\x56: 30,,,,,,,,\x96\x88\r\n", u""},
    {"the line already in clock.ini is refused silently", every_day_weekly, u"7", u"30", "1111111",
     false, std::nullopt, "", u""},
    {"a duplicate behind an empty line is still found",
     std::string_view("8:00,,,,,,,,\x96\x88\r\n\r\n"
                      "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,"
                      "\x96\x88\r\n"),
     u"7", u"30", "1111111", false, std::nullopt, "", u""},
    {"the written-back form is not the registered form", every_day_weekly_written_back, u"7", u"30",
     "1111111", false, every_day_weekly_text,
     "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88,\r\n"
     "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88\r\n",
     u""},
    {"the other mode is another line", every_day_weekly, u"7", u"30", "1111111", true,
     every_day_once_text,
     "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88\r\n"
     "7:30,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x92\x50\r\n",
     u""},
    {"digits are not read as numbers", std::string_view("07:30,,,,,,,,\x96\x88\r\n"), u"7", u"30",
     "0000000", false, u"7:30,,,,,,,,毎", "07:30,,,,,,,,\x96\x88\r\n7:30,,,,,,,,\x96\x88\r\n", u""},
    {"comma in the hour would shift the cells", std::nullopt, u"7,", u"30", "1111111", false,
     std::nullopt, "", editing::bad_time_char_notice},
    {"line break in the minute would split the line", every_day_weekly, u"7", u"30\r\n8:00",
     "1111111", false, std::nullopt, "", editing::bad_time_char_notice},
    {"lone line feed in the minute", std::nullopt, u"7", u"3\n0", "1111111", false, std::nullopt,
     "", editing::bad_time_char_notice},
    {"tab in the hour", std::nullopt, u"\t7", u"30", "1111111", false, std::nullopt, "",
     editing::bad_time_char_notice},
    {"C1 control next line in the hour", std::nullopt, u"7\u0085", u"30", "1111111", false,
     std::nullopt, "", editing::bad_time_char_notice},
    {"accented letter has no CP932 form", std::nullopt, u"7", u"3\u00e9", "1111111", false,
     std::nullopt, "", editing::unsavable_char_notice},
    {"character beyond the BMP has no CP932 form", every_day_weekly, u"7\U0001F514", u"30",
     "1111111", false, std::nullopt, "", editing::unsavable_char_notice},
    {"the escape of a raw byte is not typed text", std::nullopt, u"7", u"\xDC81", "1111111", false,
     std::nullopt, "", editing::unsavable_char_notice},
};

std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  return names;
}

TEST(Register, TableOfCases) {
  for (const auto& c : register_cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // Armed first, so that every row also shows whether the press stops a running plan.
    StartedWindow w({.clock_ini = c.clock_before, .armed = true});
    const auto list_before = w.list();
    ASSERT_EQ(w.shared.run_mode, plan::run_mode_armed);
    const auto table_before = w.shared.sched;
    w.form.messages.clear();

    w.form.captions[Control::Combo1] = std::u16string(c.hour);
    w.form.captions[Control::on_time] = std::u16string(c.minute);
    set_days_and_mode(w.form, c.days, c.once);
    const auto checked_before = w.form.checked;

    editing::save_Click(w.form, w.shared, w.form.files());

    if (c.notice.empty()) {
      EXPECT_TRUE(w.form.messages.empty());
    } else {
      EXPECT_EQ(w.form.messages, std::vector<std::u16string>{std::u16string(c.notice)});
    }
    auto list_after = list_before;
    if (c.added) {
      list_after.emplace_back(*c.added);
      EXPECT_EQ(read_bytes("clock.ini"), c.clock_after);
      EXPECT_EQ(w.shared.run_mode, plan::run_mode_edited);
      EXPECT_EQ(w.form.text(Control::str), plan::caption_edited);
    } else {
      if (c.clock_before) {
        EXPECT_EQ(read_bytes("clock.ini"), *c.clock_before);
      } else {
        EXPECT_FALSE(std::filesystem::exists("clock.ini"));
      }
      EXPECT_EQ(w.shared.run_mode, plan::run_mode_armed);
      EXPECT_EQ(w.form.text(Control::str), plan::caption_armed);
    }
    EXPECT_EQ(w.form.items(Control::on_List), list_after);
    EXPECT_EQ(w.shared.sched, table_before);
    // The controls keep what the user set, and no temporary file is left behind.
    EXPECT_EQ(w.form.text(Control::Combo1), c.hour);
    EXPECT_EQ(w.form.text(Control::on_time), c.minute);
    EXPECT_EQ(w.form.checked, checked_before);
    const auto expected_files = c.added || c.clock_before
                                    ? std::vector<std::filesystem::path>{"clock.ini"}
                                    : std::vector<std::filesystem::path>{};
    EXPECT_EQ(folder_entries(folder.path()), expected_files);
  }
}

TEST(Register, SecondPressOfTheSameSettingsChangesNothing) {
  TempFolder folder;
  StartedWindow w;
  w.form.captions[Control::Combo1] = u"7";
  w.form.captions[Control::on_time] = u"30";

  editing::save_Click(w.form, w.shared, w.form.files());
  ASSERT_EQ(read_bytes("clock.ini"), every_day_weekly);
  // A plan armed in between shows that the refused press leaves the run state alone.
  w.arm();
  editing::save_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(read_bytes("clock.ini"), every_day_weekly);
  EXPECT_EQ(w.form.items(Control::on_List),
            std::vector<std::u16string>{std::u16string(every_day_weekly_text)});
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_armed);
  EXPECT_EQ(w.form.text(Control::str), plan::caption_armed);
  EXPECT_TRUE(w.form.messages.empty());
}

TEST(Register, TheRewriteHoldsExactlyTheList) {
  TempFolder folder;
  StartedWindow w({.clock_ini = "8:00,,,,,,,,\x96\x88\r\n"});
  // Another program adds a line after start-up: the list shows it first, then gets the entry.
  write_bytes("clock.ini", "8:00,,,,,,,,\x96\x88\r\n9:00,,,,,,,,\x96\x88\r\n");
  w.tick(7, 29, 59);
  w.form.system_files.let_settle();
  w.form.captions[Control::Combo1] = u"7";
  w.form.captions[Control::on_time] = u"30";
  set_days_and_mode(w.form, "0000000", false);

  editing::save_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(read_bytes("clock.ini"),
            "8:00,,,,,,,,\x96\x88\r\n9:00,,,,,,,,\x96\x88\r\n7:30,,,,,,,,\x96\x88\r\n");
  EXPECT_EQ(w.form.items(Control::on_List),
            (std::vector<std::u16string>{u"8:00,,,,,,,,毎", u"9:00,,,,,,,,毎", u"7:30,,,,,,,,毎"}));
}

TEST(Register, SetWeekReadsTheBoxesAtEachCall) {
  FakeForm form;
  set_days_and_mode(form, "1010101", false);
  EXPECT_EQ(editing::set_week(form), u"日,,火,,木,,土,毎");
  set_days_and_mode(form, "0101010", true);
  EXPECT_EQ(editing::set_week(form), u",月,,水,,金,,単");
}

// A list box that does not take the new line (one out of room): the file is written as the
// list shows it, not with the line the list lacks.
TEST(Register, AListThatTakesNoLineIsWrittenAsItShows) {
  struct FullForm : FakeForm {
    void add_item(Control c, std::u16string_view item) override {
      if (c != Control::on_List) FakeForm::add_item(c, item);
    }
  };
  TempFolder folder;
  write_bytes("clock.ini", every_day_weekly);
  FullForm form;
  plan::Shared shared;
  plan::Form_Load(form, shared, form.files(), form.clock());
  form.captions[Control::Combo1] = u"9";
  form.captions[Control::on_time] = u"10";
  editing::save_Click(form, shared, form.files());
  EXPECT_EQ(form.items(Control::on_List).size(), 1u);
  EXPECT_EQ(read_bytes("clock.ini"), every_day_weekly);
}

}  // namespace
