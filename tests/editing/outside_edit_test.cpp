// clock.ini and hour.ini as a careless world leaves them: edited by hand while the window is
// open (also while the program saves), unreadable, or replaced by links to things that are not
// files. Nothing the user has is overwritten by accident.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editing/editing.h"
#include "plan/clock_list.h"
#include "scheduler/scheduler.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "storage/system_calls.h"
#include "storage/watched_file.h"
#include "support/case_name.h"
#include "support/started_window.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::StartedWindow;
using testing_support::TempFolder;
using testing_support::TestFiles;
using testing_support::write_bytes;
using window::Control;
using Texts = std::vector<std::u16string>;

constexpr std::string_view monday_weekly = "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n";  // 7:30 月 毎
constexpr std::string_view monday_once = "7:31,,\x8c\x8e,,,,,,\x92\x50\r\n";    // 7:31 月 単
constexpr std::string_view hand_added = "9:00,,,,,,,,\x96\x88\r\n";             // 9:00 毎

void append_bytes(const fs::path& path, std::string_view bytes) {
  write_bytes(path, read_bytes(path) + std::string(bytes));
}

// The window after start-up on the files of the folder, a sound chosen and the plan armed; the
// clock stands at Monday 7:29:59.
const testing_support::WindowStart armed = {.armed = true};

void expect_plan_waits(const StartedWindow& w) {
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_edited);
  EXPECT_EQ(w.form.text(Control::str), plan::caption_edited);
}

// ---------------------------------------------------------------------------------------------
// Edits made by hand while the window is open

TEST(OutsideEdit, ALineAddedByHandIsSeenAtTheNextTickAndStopsThePlan) {
  TempFolder folder;
  write_bytes("clock.ini", monday_weekly);
  StartedWindow w(armed);
  append_bytes("clock.ini", hand_added);

  w.tick(7, 30, 0);

  EXPECT_EQ(w.list(), (std::vector<std::u16string>{u"7:30,,月,,,,,,毎", u"9:00,,,,,,,,毎"}));
  expect_plan_waits(w);
  EXPECT_TRUE(w.form.fake_player.played.empty()) << "the plan waits for START, as after any edit";
  EXPECT_EQ(read_bytes("clock.ini"), std::string(monday_weekly) + std::string(hand_added));
}

// An edit is built on only once it has stood for a second: one seen first at the click may be
// an editor still writing, and is shown but refused with a word.
TEST(OutsideEdit, RegisteringBuildsOnAnEditOnlyOnceItHasSettled) {
  struct Case {
    const char* name;
    bool seen_a_second_before;
    std::u16string_view hour, minute;
    std::string expected;
    bool told;
  };
  const std::string edited = std::string(monday_weekly) + std::string(hand_added);
  const Case cases[] = {
      {"seen only at the click: nothing is added and the user is told", false, u"8", u"15", edited,
       true},
      {"settled: a new entry goes after the hand-added line", true, u"8", u"15",
       edited + "8:15,,,,,,,,\x96\x88\r\n", false},
      {"settled: the duplicate is looked for in the edited file", true, u"9", u"00", edited, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    write_bytes("clock.ini", monday_weekly);
    StartedWindow w(armed);
    append_bytes("clock.ini", hand_added);
    if (c.seen_a_second_before) {
      w.tick(7, 29, 59);
      w.form.system_files.let_settle();
    }
    w.type_entry(c.hour, c.minute);

    editing::save_Click(w.form, w.shared, w.form.files());

    EXPECT_EQ(read_bytes("clock.ini"), c.expected);
    EXPECT_EQ(w.list(), storage::parse_clock_lines(c.expected));
    expect_plan_waits(w);
    EXPECT_EQ(w.form.messages,
              c.told ? Texts{std::u16string(editing::unsettled_register_notice)} : Texts{});
  }
}

// An editor rewriting the file in place pauses half-way: its half file, ending in a cut line, is
// shown but never built on; once the rest is written and has stood for a second, the entry goes
// after the whole of it.
TEST(OutsideEdit, AHalfWrittenSaveIsNeverBuiltOn) {
  TempFolder folder;
  std::string plan;
  for (int h = 0; h < 24; ++h) plan += std::to_string(h) + ":00,,\x8c\x8e,,,,,,\x96\x88\r\n";
  write_bytes("clock.ini", plan);
  StartedWindow w(armed);
  const std::string edited = plan + std::string(hand_added);
  const std::size_t half = edited.size() / 2 + 3;  // inside a line
  write_bytes("clock.ini", edited.substr(0, half));
  w.tick(7, 29, 59);  // the tick sees the half file
  w.type_entry(u"8", u"15");

  editing::save_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(read_bytes("clock.ini"), edited.substr(0, half)) << "the half file is not replaced";
  EXPECT_EQ(w.form.messages, Texts{std::u16string(editing::unsettled_register_notice)});

  write_bytes("clock.ini", edited);  // the editor goes on
  w.tick(7, 30, 0);
  w.form.system_files.let_settle();
  editing::save_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(read_bytes("clock.ini"), edited + "8:15,,,,,,,,\x96\x88\r\n");
  EXPECT_EQ(w.form.messages.size(), 1u);
}

TEST(OutsideEdit, DeletingBuildsOnAnEditOnlyOnceItHasSettled) {
  const std::string start = std::string(monday_weekly) + std::string(monday_once);
  const std::string edited = std::string(hand_added) + start;
  for (const bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "settled: the line chosen in the list as it shows the edit goes"
                         : "seen only at the click: nothing goes and the user is told");
    TempFolder folder;
    write_bytes("clock.ini", start);
    StartedWindow w(armed);
    write_bytes("clock.ini", edited);
    if (settled) {
      w.tick(7, 29, 59);
      w.form.system_files.let_settle();
    }
    w.form.selected = 0;

    editing::del_Click(w.form, w.shared, w.form.files());

    const std::string expected = settled ? start : edited;
    EXPECT_EQ(read_bytes("clock.ini"), expected);
    EXPECT_EQ(w.list(), storage::parse_clock_lines(expected));
    EXPECT_EQ(w.form.messages,
              settled ? Texts{} : Texts{std::u16string(editing::unsettled_delete_notice)});
    expect_plan_waits(w);
  }
}

// An edit that lands after the tick's look, while the minute's one-time entry sounds: the strike
// is kept, and goes into the edited file once it has settled, where the row still stands; a row
// changed or gone is the edit's to keep.
TEST(OutsideEdit, AStrikeGoesIntoAnEditThatKeptItsRowOnceTheEditHasSettled) {
  struct Case {
    const char* name;
    std::string before, edited, expected;
  };
  const std::string once_twice = "7:31,,\x8c\x8e,,,,\x8b\xe0,,\x92\x50\r\n";  // 7:31 月金 単
  const Case cases[] = {
      {"the row still stands: its Monday goes", once_twice, once_twice + std::string(hand_added),
       "7:31,,,,,,\x8b\xe0,,\x92\x50,\r\n" + std::string(hand_added)},
      {"the row with its last day: it goes", std::string(monday_once),
       std::string(monday_once) + std::string(hand_added), std::string(hand_added)},
      {"the row changed by the edit: the edit stands", once_twice,
       "7:31,,\x8c\x8e,,,,,,\x96\x88\r\n" + std::string(hand_added),
       "7:31,,\x8c\x8e,,,,,,\x96\x88\r\n" + std::string(hand_added)},
      {"the row removed by the edit: the edit stands", once_twice, std::string(hand_added),
       std::string(hand_added)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    write_bytes("clock.ini", c.before);
    StartedWindow w(armed);
    w.form.fake_clock.set(2026, 12, 21, 7, 30, 59, 985);
    w.form.fake_clock.wait_ends_at_ms = 1;
    w.form.fake_clock.during_wait = [&] { write_bytes("clock.ini", c.edited); };
    scheduler::Timer1_Timer(w.form, w.shared, w.form.files(), w.form.clock(), w.form.player());

    EXPECT_EQ(w.form.fake_player.played.size(), 1u);
    EXPECT_EQ(read_bytes("clock.ini"), c.edited) << "nothing is built on an edit just made";
    EXPECT_EQ(w.list(), storage::parse_clock_lines(c.edited));
    expect_plan_waits(w);

    w.form.system_files.let_settle();
    w.tick(7, 31, 1);
    EXPECT_EQ(read_bytes("clock.ini"), c.expected);
    EXPECT_EQ(w.list(), storage::parse_clock_lines(c.expected));
    EXPECT_TRUE(w.form.notices.empty()) << "the edit is no failure to write";
    EXPECT_FALSE(w.shared.write_back_owed);
  }
}

TEST(OutsideEdit, AnUnchangedFileIsNeitherWrittenNorReadAgainByTheWriteBack) {
  TempFolder folder;
  // Already in the written-back form (ten cells), with Monday struck: nothing changes.
  write_bytes("clock.ini", "7:31,,,,,,\x8b\xe0,,\x92\x50,\r\n");
  StartedWindow w(armed);
  const auto before = fs::last_write_time("clock.ini");
  const auto inode_before = w.form.files().stamp("clock.ini").inode;
  w.tick(7, 31, 0);
  EXPECT_TRUE(w.form.fake_player.played.empty());
  EXPECT_EQ(fs::last_write_time("clock.ini"), before);
  EXPECT_EQ(w.form.files().stamp("clock.ini").inode, inode_before) << "not replaced";
  EXPECT_EQ(w.shared.run_mode, plan::run_mode_armed);
}

TEST(OutsideEdit, ChoosingTheSoundKeepsTheChoicesEditedByHand) {
  TempFolder folder;
  write_bytes("hour.ini", "7,8\r\n00,30\r\nold.wav\r\n");
  StartedWindow w(armed);
  write_bytes("hour.ini", "6,7,8,9\r\n00,15,30,45\r\nold.wav\r\n");
  w.form.dialog_answers.emplace_back(u"/tmp/bell.wav");

  editing::Command2_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(read_bytes("hour.ini"), "6,7,8,9\r\n00,15,30,45\r\n/tmp/bell.wav\r\n");
  EXPECT_TRUE(w.form.messages.empty());
}

// The guards in front of every rewrite of clock.ini: a file that cannot be read is not replaced
// by the minute's write-back nor by 削除, and a duplicate is found in a file that the program
// has not written for a while.

// 7:30 on Monday and Friday, once; 9:00 on Monday, weekly.
constexpr std::string_view guarded =
    "7:30,,\x8c\x8e,,,,\x8b\xe0,,\x92\x50\r\n9:00,,\x8c\x8e,,,,,,\x96\x88\r\n";

TEST(Guards, TheWriteBackNeverReplacesAFileThatCouldNotBeRead) {
  TestFiles files;
  files.files[storage::clock_file_name] = std::string(guarded);
  StartedWindow w({.files = &files, .armed = true});
  files.unreadable.insert(storage::clock_file_name);
  const long writes = files.writes;
  w.tick(7, 30, 0);
  EXPECT_EQ(w.form.fake_player.played, Texts{u"chime.wav"}) << "the signal sounds all the same";
  EXPECT_EQ(files.writes, writes) << "nothing is written over entries never seen";
  EXPECT_EQ(files.files[storage::clock_file_name], guarded);
  EXPECT_EQ(w.form.notices, Texts{std::u16string(plan::write_failed_notice)});
  EXPECT_TRUE(w.form.messages.empty()) << "the write-back never blocks";
  EXPECT_EQ(w.form.items(Control::on_List), (Texts{u"7:30,,,,,,金,,単,", u"9:00,,月,,,,,,毎,"}))
      << "the list keeps the strike for the next save";
}

TEST(Guards, DeletingNeverReplacesAFileThatCouldNotBeRead) {
  TestFiles files;
  files.files[storage::clock_file_name] = std::string(guarded);
  StartedWindow w({.files = &files, .armed = true});
  const Texts listed = w.form.items(Control::on_List);
  ASSERT_EQ(listed.size(), 2u);
  w.form.selected = 0;
  files.unreadable.insert(storage::clock_file_name);
  const long writes = files.writes;
  editing::del_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(files.writes, writes);
  EXPECT_EQ(files.files[storage::clock_file_name], guarded);
  EXPECT_EQ(w.form.messages, Texts{std::u16string(plan::write_failed_notice)});
  EXPECT_EQ(w.form.items(Control::on_List), listed) << "nothing leaves the list that stays on disk";
}

// The real file, last written a minute before the window opened: a look at its stamp alone
// would not read it again.
TEST(Guards, ADuplicateOfAnEntryInAFileWrittenAMinuteAgoIsStillRefused) {
  TempFolder folder;
  write_bytes("clock.ini", monday_weekly);
  std::filesystem::last_write_time(
      "clock.ini", std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  StartedWindow w(armed);
  w.tick(7, 29, 59);  // a look in between
  w.type_entry(u"7", u"30");
  w.form.checked[Control::Check2] = true;  // Monday
  editing::save_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(read_bytes("clock.ini"), monday_weekly);
  EXPECT_EQ(w.list(), Texts{u"7:30,,月,,,,,,毎"});
  EXPECT_TRUE(w.form.messages.empty()) << "a duplicate is refused without a notice";
}

// ---------------------------------------------------------------------------------------------
// An edit that lands while the program saves: between its look at the file and the moment its
// new file takes the name. Whatever the save (a registration, a deletion, the write-back of a
// one-time entry), the other file is never replaced unseen: it stays whole, the list shows it and
// the plan waits for START. Nothing is built on it until it has settled: a registration or a
// deletion is refused with a word, a one-time entry's strike goes into it a second later.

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
const storage::SystemCalls held_calls = {
    real.open,   real.write,  held_fsync, real.close,      real.rename,      real.unlink,
    real.fchmod, real.access, exchange,   real.rename_new, real.open_to_read};

// The two ways an editor saves: a new file renamed over the old one, or the old one rewritten.
void save_by_rename(const std::string& bytes) {
  write_bytes("editor.tmp", bytes);
  fs::rename("editor.tmp", "clock.ini");
}
void save_in_place(const std::string& bytes) { write_bytes("clock.ini", bytes); }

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

// Only the folder's own files: clock.ini and nothing of a save's.
std::vector<std::string> names_here() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SaveRace : public ::testing::TestWithParam<RaceCase> {
 protected:
  void SetUp() override { exchange_unsupported = GetParam().exchange_unsupported; }
  void TearDown() override {
    edit = nullptr;
    exchange_unsupported = false;
  }
  TempFolder folder_;
  TestFiles files_{held_calls};
};

TEST_P(SaveRace, ARegistrationIsRefusedOnTheEditAndMadeOnceItHasSettled) {
  write_bytes("clock.ini", std::string(monday_weekly));
  StartedWindow w({.files = &files_, .armed = true});
  const std::string edited = std::string(monday_weekly) + std::string(hand_added);
  edit = [&] { GetParam().save(edited); };
  w.type_entry(u"8", u"15");
  w.form.checked[Control::Check2] = true;  // Monday

  editing::save_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(read_bytes("clock.ini"), edited);
  EXPECT_EQ(names_here(), std::vector<std::string>{"clock.ini"});
  EXPECT_EQ(w.list(), (Texts{u"7:30,,月,,,,,,毎", u"9:00,,,,,,,,毎"}));
  EXPECT_EQ(w.form.messages, Texts{std::u16string(editing::unsettled_register_notice)});
  expect_plan_waits(w);

  files_.let_settle();
  editing::save_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(read_bytes("clock.ini"), edited + "8:15,,\x8c\x8e,,,,,,\x96\x88\r\n");
  EXPECT_EQ(w.form.messages.size(), 1u);
}

TEST_P(SaveRace, ADeletionIsRefusedOnTheEditAndMadeOnceItHasSettled) {
  write_bytes("clock.ini", std::string(monday_weekly) + std::string(monday_once));
  StartedWindow w({.files = &files_, .armed = true});
  const std::string edited =
      std::string(monday_weekly) + std::string(monday_once) + std::string(hand_added);
  edit = [&] { GetParam().save(edited); };
  w.form.selected = 1;

  editing::del_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(read_bytes("clock.ini"), edited);
  EXPECT_EQ(names_here(), std::vector<std::string>{"clock.ini"});
  EXPECT_EQ(w.list(), storage::parse_clock_lines(edited));
  EXPECT_EQ(w.form.messages, Texts{std::u16string(editing::unsettled_delete_notice)});

  files_.let_settle();
  w.form.selected = 1;
  editing::del_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(read_bytes("clock.ini"), std::string(monday_weekly) + std::string(hand_added));
}

TEST_P(SaveRace, TheWriteBackLeavesTheEditWholeAndStrikesItOnceItHasSettled) {
  write_bytes("clock.ini", std::string(monday_weekly) + std::string(monday_once));
  StartedWindow w({.files = &files_, .armed = true});
  const std::string edited = std::string(monday_once) + std::string(hand_added);
  edit = [&] { GetParam().save(edited); };

  w.tick(7, 31, 0);  // a Monday: the one-time entry sounds

  EXPECT_EQ(w.form.fake_player.played.size(), 1u);
  EXPECT_EQ(read_bytes("clock.ini"), edited);
  EXPECT_EQ(names_here(), std::vector<std::string>{"clock.ini"});
  EXPECT_EQ(w.list(), (Texts{u"7:31,,月,,,,,,単", u"9:00,,,,,,,,毎"}));
  expect_plan_waits(w);
  EXPECT_TRUE(w.form.notices.empty()) << "the edit is no failure to write";

  files_.let_settle();
  w.tick(7, 31, 1);
  EXPECT_EQ(read_bytes("clock.ini"), hand_added) << "the spent entry leaves the edit";
}
INSTANTIATE_TEST_SUITE_P(, SaveRace, ::testing::ValuesIn(race_cases), testing_support::RowName{});

#ifndef _WIN32  // Windows has no exchange: the look just before the replace is its check

// Saves by rename that land after the exchange has put the new file in: the file taken out is
// checked at the temporary name, and whatever then comes back there is removed only when it is
// the program's own.
struct AfterExchange {
  const char* name;
  // What stands where once the save is over: clock.ini's bytes, and what is kept beside it.
  std::function<void(const char* temp)> world;
  std::string clock_ini;
  std::string kept;
};

std::function<void(const char*)> after_exchange;
int exchange_then_world(const char* a, const char* b) {
  const int result = real.exchange(a, b);
  if (result == 0 && after_exchange) {
    const auto once = std::move(after_exchange);
    after_exchange = nullptr;
    once(a);
  }
  return result;
}

TEST(SaveRaceAfterTheExchange, NothingAnyoneSavedIsRemoved) {
  const std::string theirs = std::string(hand_added);
  const std::string later = std::string(monday_once);
  const AfterExchange cases[] = {
      {"the file taken out was edited: it goes back",
       [&](const char* temp) { write_bytes(temp, theirs); }, theirs, ""},
      {"the file taken out was edited and an editor then saved over the new file: both stay",
       [&](const char* temp) {
         write_bytes(temp, theirs);
         save_by_rename(later);
       },
       theirs, later},
      {"an editor saved over the new file, the file taken out as known: theirs stands",
       [&](const char*) { save_by_rename(later); }, later, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    write_bytes("clock.ini", std::string(monday_weekly));
    storage::WatchedFile watched(storage::clock_file_name);
    storage::SystemCalls calls = real;
    calls.exchange = exchange_then_world;
    storage::SystemFiles files(calls);
    watched.load(files);
    after_exchange = c.world;

    const storage::WriteResult result = watched.replace(files, "new\r\n");

    EXPECT_EQ(read_bytes("clock.ini"), c.clock_ini);
    if (c.kept.empty()) {
      EXPECT_EQ(names_here(), std::vector<std::string>{"clock.ini"});
      EXPECT_TRUE(result.kept.empty());
    } else {
      EXPECT_EQ(names_here(), (std::vector<std::string>{"clock.ini", "clock.ini.kept-1"}));
      EXPECT_EQ(read_bytes("clock.ini.kept-1"), c.kept);
      EXPECT_EQ(result.kept, "clock.ini.kept-1");
    }
    if (c.clock_ini != "new\r\n") {
      EXPECT_TRUE(watched.look(files, storage::WatchedFile::Reading::always).changed)
          << "their file is seen as an edit";
    }
  }
}

// The exchange back fails: the new file stands, and theirs is kept beside it and named.
TEST(SaveRaceAfterTheExchange, AFailedExchangeBackKeepsTheirFileAndSaysWhere) {
  TempFolder folder;
  write_bytes("clock.ini", std::string(monday_weekly));
  storage::WatchedFile watched(storage::clock_file_name);
  storage::SystemCalls calls = real;
  static int exchanges = 0;
  exchanges = 0;
  calls.exchange = [](const char* a, const char* b) {
    if (++exchanges == 2) {
      errno = EIO;
      return -1;
    }
    const int result = real.exchange(a, b);
    write_bytes(a, std::string(hand_added));  // the file taken out, edited at once
    return result;
  };
  storage::SystemFiles files(calls);
  watched.load(files);

  const storage::WriteResult result = watched.replace(files, "new\r\n");

  EXPECT_FALSE(result);
  EXPECT_EQ(result.error, EIO);
  EXPECT_EQ(result.kept, "clock.ini.kept-1");
  EXPECT_EQ(read_bytes("clock.ini.kept-1"), hand_added);
  EXPECT_EQ(names_here(), (std::vector<std::string>{"clock.ini", "clock.ini.kept-1"}));
}

#endif

// A file that appeared where there was none is no place for a new one either.
// A file made meanwhile, while the new one was written or in the instant before it takes the
// name: a plain rename would put the new file over it.
int rename_new_after_an_edit(const char* from, const char* to) {
  run_edit();
  return real.rename_new(from, to);
}

TEST(SaveRaceOnANewFile, AFileMadeMeanwhileStays) {
  storage::SystemCalls late = held_calls;
  late.fsync = real.fsync;
  late.rename_new = rename_new_after_an_edit;
  for (const auto* calls : {&held_calls, static_cast<const storage::SystemCalls*>(&late)}) {
    SCOPED_TRACE(calls == &held_calls ? "while it was written" : "just before the rename");
    TempFolder folder;
    storage::WatchedFile watched(storage::clock_file_name);
    TestFiles files(*calls);
    watched.load(files);  // absent
    edit = [] { write_bytes("clock.ini", std::string(hand_added)); };

    const storage::WriteResult result = watched.replace(files, "new\r\n");

    EXPECT_TRUE(result.is_changed_elsewhere());
    EXPECT_EQ(read_bytes("clock.ini"), hand_added);
    EXPECT_EQ(names_here(), std::vector<std::string>{"clock.ini"});
    edit = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// What is known of a file, and when the bytes are compared

TEST(WatchedFile, SeesEveryChangeOfTheBytesAndNothingElse) {
  struct Case {
    const char* name;
    std::function<void()> edit;
    bool changed;
  };
  const Case cases[] = {
      {"nothing done", [] {}, false},
      {"touched: the stamp moves, the bytes are the same",
       [] {
         fs::last_write_time("clock.ini", fs::last_write_time("clock.ini") + std::chrono::hours(1));
       },
       false},
      {"same size, same time stamp, other bytes",
       [] {
         const auto time = fs::last_write_time("clock.ini");
         write_bytes("clock.ini", "B\r\n");
         fs::last_write_time("clock.ini", time);
       },
       true},
      {"replaced by a new file of the same bytes",
       [] {
         write_bytes("other", "A\r\n");
         fs::rename("other", "clock.ini");
       },
       false},
      {"removed", [] { fs::remove("clock.ini"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    write_bytes("clock.ini", "A\r\n");
    storage::SystemFiles files;
    storage::WatchedFile watched(storage::clock_file_name);
    watched.load(files);
    c.edit();
    EXPECT_EQ(watched.look(files).changed, c.changed);
    EXPECT_FALSE(watched.look(files).changed) << "a change is seen once";
  }
}

// A write of its own is no outside change; a write that fails leaves the old file, and what is
// known of it, as they were.
TEST(WatchedFile, ItsOwnWriteIsKnownAndAFailedOneChangesNothing) {
  TempFolder folder;
  write_bytes("clock.ini", "A\r\n");
  TestFiles files(TestFiles::Backing::disk);
  storage::WatchedFile watched(storage::clock_file_name);
  watched.load(files);

  EXPECT_TRUE(watched.replace(files, "B\r\n"));
  EXPECT_FALSE(watched.look(files, storage::WatchedFile::Reading::always).changed);
  EXPECT_TRUE(watched.holds("B\r\n"));

  files.refuse_writes = ENOSPC;
  const storage::WriteResult failed = watched.replace(files, "C\r\n");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error, ENOSPC);
  EXPECT_FALSE(watched.look(files, storage::WatchedFile::Reading::always).changed);
  EXPECT_TRUE(watched.holds("B\r\n"));
  EXPECT_EQ(read_bytes("clock.ini"), "B\r\n");
}

// The bytes are stood for by their size and a hash: any one byte changed, at any place of a
// file, and any two bytes swapped, is a change.
TEST(WatchedFile, AnyByteChangedAnywhereIsAChange) {
  TempFolder folder;
  storage::SystemFiles files;
  storage::WatchedFile watched(storage::clock_file_name);
  for (const std::size_t size : {1u, 7u, 8u, 31u, 32u, 33u, 70u, 200u}) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('A' + i % 26);
    ASSERT_TRUE(watched.replace(files, bytes));
    ASSERT_TRUE(watched.holds(bytes));
    for (std::size_t at = 0; at < size; ++at) {
      for (const int flip : {1, 0x20, 0x80}) {
        std::string other = bytes;
        other[at] = static_cast<char>(other[at] ^ flip);
        EXPECT_FALSE(watched.holds(other)) << size << " bytes, byte " << at << " ^ " << flip;
      }
      if (at + 1 < size) {
        std::string swapped = bytes;
        std::swap(swapped[at], swapped[at + 1]);
        EXPECT_FALSE(watched.holds(swapped)) << size << " bytes, bytes " << at << " swapped";
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A clock.ini that stood at start-up but could not be read

TEST(UnreadAtStartUp, ClockIniIsNeverRewrittenUntilItCanBeRead) {
  TempFolder folder;
  const std::string held = std::string(monday_weekly) + std::string(hand_added);
  write_bytes("clock.ini", held);
  // The real files, but clock.ini cannot be read until the test says so.
  TestFiles files(TestFiles::Backing::disk);
  files.unreadable.insert(storage::clock_file_name);
  StartedWindow w({.files = &files});
  EXPECT_TRUE(w.list().empty());

  w.form.captions[Control::Combo1] = u"8";
  w.form.captions[Control::on_time] = u"15";
  editing::save_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(w.form.messages, Texts{std::u16string(plan::write_failed_notice)});
  EXPECT_EQ(read_bytes("clock.ini"), held);
  EXPECT_TRUE(w.list().empty()) << "nothing is added that was not saved";

  // Once it reads again, the list shows it at the next tick and the registration goes through.
  files.unreadable.clear();
  scheduler::Timer1_Timer(w.form, w.shared, w.form.files(), w.form.clock(), w.form.player());
  EXPECT_EQ(w.list(), storage::parse_clock_lines(held));
  files.let_settle();
  editing::save_Click(w.form, w.shared, w.form.files());
  // Every day is ticked when the window opens.
  EXPECT_EQ(
      read_bytes("clock.ini"),
      held + "8:15,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88\r\n");
  EXPECT_EQ(w.form.messages.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Links and nodes that are not files

#ifndef _WIN32

struct Shape {
  const char* name;
  // Makes `name` in the current folder; false: this machine or user cannot (skipped).
  std::function<bool(const fs::path& name)> make;
};

bool make_fifo(const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }
bool make_device(const fs::path& p) {
  // The same device as /dev/null, made privately in the test's folder; only root may.
  return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

const Shape hostile_shapes[] = {
    {"a link to a FIFO",
     [](const fs::path& p) {
       fs::create_symlink("target", p);
       return make_fifo("target");
     }},
    {"a link to a character device",
     [](const fs::path& p) {
       fs::create_symlink("target", p);
       return make_device("target");
     }},
    {"a link to a folder",
     [](const fs::path& p) {
       fs::create_directory("target");
       fs::create_symlink("target", p);
       return true;
     }},
    {"a dangling link",
     [](const fs::path& p) {
       fs::create_symlink("target", p);
       return true;
     }},
    {"a link loop",
     [](const fs::path& p) {
       fs::create_symlink("loop", p);
       fs::create_symlink(p, "loop");
       return true;
     }},
    {"a FIFO itself", make_fifo},
    {"a device itself", make_device},
};

// What stands at each name: the kind of node and where a link leads.
std::string describe(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(p).string();
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISCHR(st.st_mode)) return "device";
  if (S_ISDIR(st.st_mode)) return "folder";
  return S_ISREG(st.st_mode) ? "file " + read_bytes(p) : "other";
}

// The folder, but for the file `other`, which the program writes as usual.
std::vector<std::string> folder_contents(std::string_view other) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) {
    if (e.path().filename() == other) continue;
    names.push_back(e.path().filename().string() + ": " + describe(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HostileFiles, NothingButARegularFileIsEverReplaced) {
  for (const auto& shape : hostile_shapes) {
    for (const auto* name : {"clock.ini", "hour.ini"}) {
      SCOPED_TRACE(std::string(shape.name) + " as " + name);
      TempFolder folder;
      if (!shape.make(name)) {
        std::cout << "skipped (this user may not make it): " << shape.name << "\n";
        continue;
      }
      const std::string_view other =
          std::string_view(name) == "clock.ini" ? "hour.ini" : "clock.ini";
      const auto before = folder_contents(other);
      StartedWindow w(armed);
      w.type_entry(u"8", u"15");
      editing::save_Click(w.form, w.shared, w.form.files());
      w.form.dialog_answers.emplace_back(u"/tmp/bell.wav");
      editing::Command2_Click(w.form, w.shared, w.form.files());

      EXPECT_EQ(folder_contents(other), before) << "left exactly as it was, no temporary file";
      const std::u16string refused(std::string_view(name) == "clock.ini"
                                       ? plan::write_failed_notice
                                       : editing::settings_write_failed_notice);
      EXPECT_NE(std::find(w.form.messages.begin(), w.form.messages.end(), refused),
                w.form.messages.end())
          << "the user is told";
    }
  }
}

TEST(HostileFiles, ALinkToARegularFileStaysALinkAndItsFileIsReplaced) {
  TempFolder folder;
  fs::create_directory("kept");
  write_bytes("kept/clock.ini", monday_weekly);
  fs::create_symlink("kept/clock.ini", "clock.ini");
  StartedWindow w(armed);
  w.type_entry(u"8", u"15");
  editing::save_Click(w.form, w.shared, w.form.files());
  EXPECT_TRUE(fs::is_symlink("clock.ini"));
  EXPECT_EQ(read_bytes("kept/clock.ini"), std::string(monday_weekly) + "8:15,,,,,,,,\x96\x88\r\n");
  EXPECT_TRUE(w.form.messages.empty());
}

#endif

}  // namespace
