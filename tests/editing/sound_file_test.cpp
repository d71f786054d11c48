#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/editing.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "support/started_window.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "window/form_table.h"

namespace {

using testing_support::read_bytes;
using testing_support::StartedWindow;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::Control;

constexpr std::string_view loaded_settings = "7,8,9\r\n00,30\r\n/old/chime.wav\r\n";
constexpr std::string_view one_entry = "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n";

// hour.ini as given, clock.ini holding one entry, the window started on them and the plan armed.
testing_support::WindowStart armed_on(std::optional<std::string_view> settings) {
  return {.hour_ini = settings, .clock_ini = one_entry, .armed = true, .sound = u"/old/chime.wav"};
}

// Checks that the press touched neither the run state, the START caption nor the table.
void expect_plan_untouched(const StartedWindow& w, const std::optional<plan::Table>& table) {
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_armed);
  EXPECT_EQ(w.form.captions.at(Control::str), plan::caption_armed);
  EXPECT_EQ(w.shared.sched, table);
  EXPECT_EQ(read_bytes("clock.ini"), one_entry);
}

TEST(SoundFile, CancelledDialogChangesNothing) {
  TempFolder folder;
  StartedWindow w(armed_on(loaded_settings));
  const auto table = w.shared.sched;

  editing::Command2_Click(w.form, w.shared, w.form.files());

  ASSERT_EQ(w.form.dialog_calls.size(), 1u);
  EXPECT_EQ(w.form.dialog_calls[0].initial_name, u"");
  EXPECT_EQ(w.form.dialog_calls[0].filter, u"*.wav|*.wav|*.*|*.*");
  EXPECT_EQ(w.form.text(Control::Label2), u"/old/chime.wav");
  EXPECT_EQ(w.shared.wav_path, u"/old/chime.wav");
  EXPECT_EQ(read_bytes("hour.ini"), loaded_settings);
  EXPECT_TRUE(w.form.messages.empty());
  expect_plan_untouched(w, table);
}

std::string defaults_then(std::string_view path_line) {
  std::string bytes =
      "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23\r\n"
      "00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,"
      "29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,"
      "58,59\r\n";
  bytes += path_line;
  return bytes;
}

struct ChooseCase {
  const char* name;
  std::optional<std::string_view> at_start_up;  // hour.ini when the window opens
  // What another program does to hour.ini before the press: write these bytes, or remove it.
  std::optional<std::string_view> rewritten_later;
  bool removed_later;
  std::string expected;
};

// The chosen path holds a kanji, blanks and commas, and has no WAV extension: it is saved
// whole as the third line.
constexpr std::u16string_view chosen = u"/home/user/音 files/bell, 2,3.mp3";
constexpr std::string_view chosen_line = "/home/user/\x89\xb9 files/bell, 2,3.mp3\r\n";

const ChooseCase choose_cases[] = {
    {"lines 1 and 2 come back as loaded", loaded_settings, std::nullopt, false,
     std::string("7,8,9\r\n00,30\r\n").append(chosen_line)},
    {"a change by another program after start-up is kept", loaded_settings,
     std::string_view("1,2\r\n59\r\n/other.wav\r\n"), false,
     std::string("1,2\r\n59\r\n").append(chosen_line)},
    {"empty first line and trailing comma come back as they were",
     std::string_view("\r\n00,30,\r\n/old.wav\r\n"), std::nullopt, false,
     std::string("\r\n00,30,\r\n").append(chosen_line)},
    {"a file of one line gets empty minutes", std::string_view("7,8"), std::nullopt, false,
     std::string("7,8\r\n\r\n").append(chosen_line)},
    {"removed after start-up it is created with all three lines", loaded_settings, std::nullopt,
     true, std::string("7,8,9\r\n00,30\r\n").append(chosen_line)},
    {"absent at start-up gives the default choices", std::nullopt, std::nullopt, false,
     defaults_then(chosen_line)},
    {"absent at start-up and written later keeps what was written", std::nullopt,
     std::string_view("1,2\r\n59\r\n/other.wav\r\n"), false,
     std::string("1,2\r\n59\r\n").append(chosen_line)},
};

TEST(SoundFile, ChosenPathIsShownKeptAndSaved) {
  for (const auto& c : choose_cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    StartedWindow w(armed_on(c.at_start_up));
    const auto table = w.shared.sched;
    if (c.rewritten_later) write_bytes("hour.ini", *c.rewritten_later);
    if (c.removed_later) std::filesystem::remove("hour.ini");
    w.form.dialog_answers.emplace_back(chosen);

    editing::Command2_Click(w.form, w.shared, w.form.files());

    EXPECT_EQ(w.form.text(Control::Label2), chosen);
    EXPECT_EQ(w.shared.wav_path, chosen);
    EXPECT_EQ(read_bytes("hour.ini"), c.expected);
    EXPECT_TRUE(w.form.messages.empty());
    expect_plan_untouched(w, table);
  }
}

TEST(SoundFile, ARunningPlanPlaysTheNewFileAtItsNextSignal) {
  TempFolder folder;
  StartedWindow w(armed_on(loaded_settings));
  w.form.dialog_answers.emplace_back(u"/new/bell.wav");
  editing::Command2_Click(w.form, w.shared, w.form.files());

  w.tick(7, 29, 59);  // one second before the entry
  w.tick(7, 30, 0);

  EXPECT_EQ(w.form.fake_player.played, std::vector<std::u16string>{u"/new/bell.wav"});
}

struct RefusedPath {
  const char* name;
  std::u16string_view path;
};

const RefusedPath refused_paths[] = {
    {"accented letter has no CP932 form", u"/home/user/caf\u00e9.wav"},
    {"character beyond the BMP has no CP932 form", u"/home/user/\U0001F514.wav"},
    {"carriage return would cut the third line", u"/home/user/a\rb.wav"},
};

TEST(SoundFile, PathThatCannotBeSavedIsRefused) {
  for (const auto& c : refused_paths) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    StartedWindow w(armed_on(loaded_settings));
    const auto table = w.shared.sched;
    w.form.dialog_answers.emplace_back(c.path);

    editing::Command2_Click(w.form, w.shared, w.form.files());

    EXPECT_EQ(w.form.messages,
              std::vector<std::u16string>{std::u16string(editing::unsavable_char_notice)});
    EXPECT_EQ(w.form.text(Control::Label2), u"/old/chime.wav");
    EXPECT_EQ(w.shared.wav_path, u"/old/chime.wav");
    EXPECT_EQ(read_bytes("hour.ini"), loaded_settings);
    expect_plan_untouched(w, table);
  }
}

// hour.ini that stood at start-up but could not be read (a damaged disk, say): its choices were
// never loaded, so writing it would lose them. The new path is used, and the user is told.
TEST(SoundFile, AnHourIniThatCouldNotBeReadIsNotOverwritten) {
  TempFolder folder;
  testing_support::TestFiles files(testing_support::TestFiles::Backing::disk);
  files.unreadable.insert(storage::settings_file_name);
  StartedWindow w({.hour_ini = loaded_settings, .files = &files});
  w.form.dialog_answers.emplace_back(u"/new/bell.wav");

  editing::Command2_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(w.form.messages,
            std::vector<std::u16string>{std::u16string(editing::settings_write_failed_notice)});
  EXPECT_EQ(read_bytes("hour.ini"), loaded_settings);
  EXPECT_EQ(w.shared.wav_path, u"/new/bell.wav");
  EXPECT_EQ(w.form.text(Control::Label2), u"/new/bell.wav");
}

}  // namespace
