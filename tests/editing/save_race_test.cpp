// An edit of clock.ini made by someone else while the program saves it: between the program's
// look at the file and the moment its new file takes the name. Whatever the save (a
// registration, a deletion, the write-back of a one-time entry), the other file is never
// replaced unseen: it stays whole, the list shows it and the plan waits for START, and a
// registration or a deletion is made again on it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/editing.h"
#include "plan/startup.h"
#include "scheduler/scheduler.h"
#include "storage/file_system.h"
#include "storage/system_calls.h"
#include "support/case_name.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::Control;

constexpr std::string_view monday_weekly = "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n";  // 7:30 月 毎
constexpr std::string_view monday_once = "7:31,,\x8c\x8e,,,,,,\x92\x50\r\n";    // 7:31 月 単
constexpr std::string_view hand_added = "9:00,,,,,,,,\x96\x88\r\n";             // 9:00 毎

// What the outside world does while a save is held at one of its steps; run once.
std::function<void()> edit;
bool exchange_unsupported = false;

void run_edit() {
  if (!edit) return;
  const auto once = std::move(edit);
  edit = nullptr;
  once();
}

const storage::SystemCalls& real = storage::real_system_calls();
// The new file is whole on disk: the look at clock.ini was taken a while ago.
int held_fsync(int fd) {
  const int result = real.fsync(fd);
  run_edit();
  return result;
}
int exchange(const char* a, const char* b) {
  if (exchange_unsupported) {
    errno = EINVAL;
    return -1;
  }
  return real.exchange(a, b);
}
const storage::SystemCalls held_calls = {real.open,   real.write,     held_fsync,  real.close,
                                         real.rename, real.unlink,    real.fchmod, real.access,
                                         exchange,    real.rename_new};

// The two ways an editor saves: a new file renamed over the old one, or the old one rewritten.
void save_by_rename(const std::string& bytes) {
  write_bytes("editor.tmp", bytes);
  fs::rename("editor.tmp", "clock.ini");
}
void save_in_place(const std::string& bytes) { write_bytes("clock.ini", bytes); }

struct Window {
  explicit Window(std::string_view clock_ini) {
    write_bytes("clock.ini", std::string(clock_ini));
    form.file_system = &files;
    plan::Form_Load(form, shared, files, form.clock());
    shared.wav_path = u"chime.wav";
    scheduler::str_Click(form, shared, form.clock());
  }
  ~Window() {
    edit = nullptr;
    exchange_unsupported = false;
  }
  void type_entry(std::u16string_view hour, std::u16string_view minute) {
    form.captions[Control::Combo1] = std::u16string(hour);
    form.captions[Control::on_time] = std::u16string(minute);
    for (const auto day : {Control::Check1, Control::Check2, Control::Check3, Control::Check4,
                           Control::Check5, Control::Check6, Control::Check7}) {
      form.checked[day] = day == Control::Check2;
    }
    form.checked[Control::Option1] = true;
    form.checked[Control::Option2] = false;
  }
  void expect_plan_waits() const {
    EXPECT_EQ(shared.run_mode, plan::run_mode_edited);
    EXPECT_EQ(form.text(Control::str), plan::caption_edited);
  }
  std::vector<std::u16string> list() const { return form.items(Control::on_List); }

  storage::SystemFiles files{held_calls};
  testing_support::FakeForm form;
  plan::Shared shared;
};

struct RaceCase {
  const char* name;
  void (*save)(const std::string&);
  bool exchange_unsupported;
};
const RaceCase race_cases[] = {
    {"an editor renames its file over clock.ini", save_by_rename, false},
    {"an editor rewrites clock.ini in place", save_in_place, false},
    {"a rename on a file system that cannot exchange", save_by_rename, true},
    {"a rewrite in place on a file system that cannot exchange", save_in_place, true},
};

class SaveRace : public ::testing::TestWithParam<RaceCase> {
 protected:
  TempFolder folder_;
};

TEST_P(SaveRace, ARegistrationIsMadeAgainOnTheEditAndKeepsIt) {
  Window w(monday_weekly);
  exchange_unsupported = GetParam().exchange_unsupported;
  const std::string edited = std::string(monday_weekly) + std::string(hand_added);
  edit = [&] { GetParam().save(edited); };
  w.type_entry(u"8", u"15");

  editing::save_Click(w.form, w.shared, w.files);

  EXPECT_EQ(read_bytes("clock.ini"), edited + "8:15,,\x8c\x8e,,,,,,\x96\x88\r\n");
  EXPECT_EQ(w.list(), (std::vector<std::u16string>{u"7:30,,月,,,,,,毎", u"9:00,,,,,,,,毎",
                                                   u"8:15,,月,,,,,,毎"}));
  EXPECT_TRUE(w.form.messages.empty());
  w.expect_plan_waits();
}

TEST_P(SaveRace, ADeletionIsMadeAgainWhereTheChosenLineStillStands) {
  Window w(std::string(monday_weekly) + std::string(monday_once));
  exchange_unsupported = GetParam().exchange_unsupported;
  const std::string edited =
      std::string(monday_weekly) + std::string(monday_once) + std::string(hand_added);
  edit = [&] { GetParam().save(edited); };
  w.form.selected = 1;

  editing::del_Click(w.form, w.shared, w.files);

  EXPECT_EQ(read_bytes("clock.ini"), std::string(monday_weekly) + std::string(hand_added));
  EXPECT_EQ(w.list(), (std::vector<std::u16string>{u"7:30,,月,,,,,,毎", u"9:00,,,,,,,,毎"}));
  EXPECT_TRUE(w.form.messages.empty());
}

TEST_P(SaveRace, TheWriteBackLeavesTheEditWholeAndStopsThePlan) {
  Window w(std::string(monday_weekly) + std::string(monday_once));
  exchange_unsupported = GetParam().exchange_unsupported;
  const std::string edited = std::string(monday_once) + std::string(hand_added);
  edit = [&] { GetParam().save(edited); };

  w.form.fake_clock.set(2026, 12, 21, 7, 31, 0);  // a Monday: the one-time entry sounds
  scheduler::Timer1_Timer(w.form, w.shared, w.files, w.form.clock());

  EXPECT_EQ(w.form.played.size(), 1u);
  EXPECT_EQ(read_bytes("clock.ini"), edited);
  EXPECT_EQ(w.list(), (std::vector<std::u16string>{u"7:31,,月,,,,,,単", u"9:00,,,,,,,,毎"}));
  w.expect_plan_waits();
  EXPECT_TRUE(w.form.notices.empty()) << "the edit is no failure to write";
}
INSTANTIATE_TEST_SUITE_P(, SaveRace, ::testing::ValuesIn(race_cases), testing_support::RowName{});

// An editor that writes into the very file the save has just taken out: the check reads that
// file after the exchange, and puts it back.
TEST(SaveRaceAfterTheExchange, AnEditOfTheFileTakenOutIsPutBack) {
  TempFolder folder;
  write_bytes("clock.ini", std::string(monday_weekly));
  storage::WatchedFile watched(storage::clock_file_name);
  storage::SystemCalls calls = real;
  static std::string taken_out;
  calls.exchange = [](const char* a, const char* b) {
    const int result = real.exchange(a, b);
    if (result == 0 && taken_out.empty()) {
      taken_out = a;
      write_bytes(a, std::string(hand_added));  // the old file, now at the temporary name
    }
    return result;
  };
  storage::SystemFiles files(calls);
  watched.load(files);

  const storage::WriteResult result = watched.replace(files, "new\r\n");

  EXPECT_TRUE(result.is_changed_elsewhere());
  EXPECT_EQ(read_bytes("clock.ini"), hand_added);
  EXPECT_FALSE(fs::exists(taken_out)) << "nothing is left at the temporary name";
  taken_out.clear();
}

// A file that appeared where there was none is no place for a new one either.
TEST(SaveRaceOnANewFile, AFileMadeMeanwhileStays) {
  TempFolder folder;
  storage::WatchedFile watched(storage::clock_file_name);
  storage::SystemFiles files(held_calls);
  watched.load(files);  // absent
  edit = [] { write_bytes("clock.ini", std::string(hand_added)); };

  const storage::WriteResult result = watched.replace(files, "new\r\n");

  EXPECT_TRUE(result.is_changed_elsewhere());
  EXPECT_EQ(read_bytes("clock.ini"), hand_added);
  edit = nullptr;
}

}  // namespace
