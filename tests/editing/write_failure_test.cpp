// Files that cannot be written. Every failure here is made in a way that also stops root: a
// file layer that refuses, a disk that is full, or a directory in the file's place.
#include <errno.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editing/editing.h"
#include "plan/clock_list.h"
#include "storage/file_system.h"
#include "storage/system_calls.h"
#include "support/case_name.h"
#include "support/started_window.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

using testing_support::read_bytes;
using testing_support::StartedWindow;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::Control;

// Reads the real files but refuses every replacement, as a read-only share would.
std::unique_ptr<storage::FileSystem> refusing() {
  auto files =
      std::make_unique<testing_support::TestFiles>(testing_support::TestFiles::Backing::disk);
  files->refuse_writes = EROFS;
  return files;
}

// The real file layer on a full disk: the temporary file is opened but no byte fits.
std::unique_ptr<storage::FileSystem> full_disk() {
  static const storage::SystemCalls calls = [] {
    storage::SystemCalls full = storage::real_system_calls();
    full.write = [](int, const void*, unsigned long) -> long {
      errno = ENOSPC;
      return -1;
    };
    return full;
  }();
  return std::make_unique<storage::SystemFiles>(calls);
}

struct Failure {
  const char* name;
  std::unique_ptr<storage::FileSystem> (*make)();
};
using testing_support::PrintTo;

const Failure failures[] = {
    {.name = "the file layer refuses", .make = refusing},
    {.name = "the disk is full", .make = full_disk},
};

// Each test of this suite runs once for every way of failing.
class FailedWrite : public ::testing::TestWithParam<Failure> {};
INSTANTIATE_TEST_SUITE_P(, FailedWrite, ::testing::ValuesIn(failures), testing_support::RowName{});

std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::u16string> one_message(std::u16string_view text) { return {std::u16string(text)}; }

constexpr std::string_view monday = "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n";
constexpr std::string_view friday = "12:00,,,,,,\x8b\xe0,,\x92\x50\r\n";
constexpr std::string_view saturday = "18:45,,,,,,,\x93\x79,\x96\x88\r\n";

TEST_P(FailedWrite, RegisteringKeepsTheOldFileAndTheNextSaveCatchesUp) {
  const Failure& f = GetParam();
  TempFolder folder;
  StartedWindow w({.clock_ini = monday});
  const auto failing = f.make();
  w.form.file_system = failing.get();
  w.type_entry(u"8", u"00");

  editing::save_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(w.form.messages, one_message(plan::write_failed_notice));
  EXPECT_EQ(read_bytes("clock.ini"), monday);
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::filesystem::path>{"clock.ini"});
  EXPECT_EQ(w.form.items(Control::on_List),
            (std::vector<std::u16string>{u"7:30,,月,,,,,,毎", u"8:00,,,,,,,,毎"}));
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_edited);
  EXPECT_EQ(w.form.text(Control::str), plan::caption_edited);

  w.form.file_system = &w.form.system_files;
  w.type_entry(u"9", u"15");
  editing::save_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(read_bytes("clock.ini"),
            std::string(monday) + "8:00,,,,,,,,\x96\x88\r\n9:15,,,,,,,,\x96\x88\r\n");
  EXPECT_EQ(w.form.messages.size(), 1u);
}

TEST_P(FailedWrite, DeletingKeepsTheOldFileAndTheNextSaveCatchesUp) {
  const Failure& f = GetParam();
  TempFolder folder;
  const std::string three = std::string(monday) + std::string(friday) + std::string(saturday);
  StartedWindow w({.clock_ini = three});
  const auto failing = f.make();
  w.form.file_system = failing.get();
  w.form.selected = 0;

  editing::del_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(w.form.messages, one_message(plan::write_failed_notice));
  EXPECT_EQ(read_bytes("clock.ini"), three);
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::filesystem::path>{"clock.ini"});
  EXPECT_EQ(w.form.items(Control::on_List).size(), 2u);
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_edited);

  w.form.file_system = &w.form.system_files;
  w.form.selected = 0;
  editing::del_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(read_bytes("clock.ini"), saturday);
}

TEST_P(FailedWrite, ChoosingKeepsTheOldSettingsFileAndTheNewPath) {
  constexpr std::string_view settings = "7,8\r\n00,30\r\n/old/chime.wav\r\n";
  const Failure& f = GetParam();
  TempFolder folder;
  StartedWindow w({.hour_ini = settings});
  const auto failing = f.make();
  w.form.file_system = failing.get();
  w.form.dialog_answers.emplace_back(u"/new/bell.wav");

  editing::Command2_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(w.form.messages, one_message(editing::settings_write_failed_notice));
  EXPECT_EQ(read_bytes("hour.ini"), settings);
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::filesystem::path>{"hour.ini"});
  EXPECT_EQ(w.form.text(Control::Label2), u"/new/bell.wav");
  EXPECT_EQ(w.shared.wav_path, u"/new/bell.wav");
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_started);
}

// The failure box is modal and the timer goes on meanwhile: by then the plan must already be
// stopped, or a one-time entry due now would be served from the old table and written back.
TEST(WriteFailure, TheTickDuringTheFailureBoxFindsThePlanStopped) {
  TempFolder folder;
  // Monday 7:30, once.
  StartedWindow w({.clock_ini = "7:30,,\x8c\x8e,,,,,,\x92\x50\r\n", .armed = true});
  const auto refused = refusing();
  w.form.file_system = refused.get();
  w.form.during_msg = [&] { w.tick(7, 30, 0); };
  w.type_entry(u"8", u"00");

  editing::save_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(w.form.messages, one_message(plan::write_failed_notice));
  EXPECT_TRUE(w.form.fake_player.played.empty());
  EXPECT_EQ(read_bytes("clock.ini"), "7:30,,\x8c\x8e,,,,,,\x92\x50\r\n");
}

// A directory in the file's place reads as no file at start-up and cannot be replaced by a
// file: the rename over it fails even for root, and the directory stays.
TEST(WriteFailure, DirectoryNamedClockIni) {
  TempFolder folder;
  std::filesystem::create_directory("clock.ini");
  write_bytes("clock.ini/keep", "x");
  StartedWindow w;
  w.type_entry(u"8", u"00");

  editing::save_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(w.form.messages, one_message(plan::write_failed_notice));
  EXPECT_TRUE(std::filesystem::is_directory("clock.ini"));
  EXPECT_EQ(read_bytes("clock.ini/keep"), "x");
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::filesystem::path>{"clock.ini"});
  EXPECT_EQ(w.form.items(Control::on_List), std::vector<std::u16string>{u"8:00,,,,,,,,毎"});
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_edited);

  // Deleting the entry again fails the same way and says so once more.
  w.form.selected = 0;
  editing::del_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(w.form.messages.size(), 2u);
  EXPECT_TRUE(w.form.items(Control::on_List).empty());
}

TEST(WriteFailure, DirectoryNamedHourIni) {
  TempFolder folder;
  std::filesystem::create_directory("hour.ini");
  StartedWindow w;
  w.form.dialog_answers.emplace_back(u"/new/bell.wav");

  editing::Command2_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(w.form.messages, one_message(editing::settings_write_failed_notice));
  EXPECT_TRUE(std::filesystem::is_directory("hour.ini"));
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::filesystem::path>{"hour.ini"});
  EXPECT_EQ(w.form.text(Control::Label2), u"/new/bell.wav");
  EXPECT_EQ(w.shared.wav_path, u"/new/bell.wav");
}

}  // namespace
