// clock.ini and hour.ini as a careless world leaves them: edited by hand while the window is
// open (also while the program saves), unreadable, or replaced by links to things that are not
// files. Nothing the user has is overwritten by accident.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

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
#include "plan/startup.h"
#include "scheduler/scheduler.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "storage/system_calls.h"
#include "storage/watched_file.h"
#include "support/case_name.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeForm;
using testing_support::read_bytes;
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

// The window after start-up on the files of the folder (through `files` when given), a sound
// chosen and the plan armed; the clock stands at Monday 7:29:59.
struct Window {
  explicit Window(storage::FileSystem* files = nullptr) {
    if (files) form.file_system = files;
    plan::Form_Load(form, shared, form.files(), form.clock());
    shared.wav_path = u"chime.wav";
    scheduler::str_Click(form, shared, form.clock(), form.player());
  }
  void tick(int h, int mi, int s) {
    form.fake_clock.set(2026, 12, 21, h, mi, s);
    scheduler::Timer1_Timer(form, shared, form.files(), form.clock(), form.player());
  }
  void type_entry(std::u16string_view hour, std::u16string_view minute) {
    form.captions[Control::Combo1] = std::u16string(hour);
    form.captions[Control::on_time] = std::u16string(minute);
    for (const auto day : {Control::Check1, Control::Check2, Control::Check3, Control::Check4,
                           Control::Check5, Control::Check6, Control::Check7}) {
      form.checked[day] = false;
    }
    form.checked[Control::Option1] = true;
    form.checked[Control::Option2] = false;
  }
  void expect_plan_waits() const {
    EXPECT_EQ(shared.run_mode, plan::run_mode_edited);
    EXPECT_EQ(form.text(Control::str), plan::caption_edited);
  }
  std::vector<std::u16string> list() const { return form.items(Control::on_List); }
  FakeForm form;
  plan::Shared shared;
};

// ---------------------------------------------------------------------------------------------
// Edits made by hand while the window is open

TEST(OutsideEdit, ALineAddedByHandIsSeenAtTheNextTickAndStopsThePlan) {
  TempFolder folder;
  write_bytes("clock.ini", monday_weekly);
  Window w;
  append_bytes("clock.ini", hand_added);

  w.tick(7, 30, 0);

  EXPECT_EQ(w.list(), (std::vector<std::u16string>{u"7:30,,月,,,,,,毎", u"9:00,,,,,,,,毎"}));
  w.expect_plan_waits();
  EXPECT_TRUE(w.form.fake_player.played.empty()) << "the plan waits for START, as after any edit";
  EXPECT_EQ(read_bytes("clock.ini"), std::string(monday_weekly) + std::string(hand_added));
}

TEST(OutsideEdit, RegisteringAppendsToTheFileAsItStandsNow) {
  struct Case {
    const char* name;
    std::u16string_view hour, minute;
    std::string expected;
  };
  const Case cases[] = {
      {"a new entry goes after the hand-added line", u"8", u"15",
       std::string(monday_weekly) + std::string(hand_added) + "8:15,,,,,,,,\x96\x88\r\n"},
      {"the duplicate is looked for in the edited file", u"9", u"00",
       std::string(monday_weekly) + std::string(hand_added)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    write_bytes("clock.ini", monday_weekly);
    Window w;
    append_bytes("clock.ini", hand_added);  // no tick in between
    w.type_entry(c.hour, c.minute);

    editing::save_Click(w.form, w.shared, w.form.files());

    EXPECT_EQ(read_bytes("clock.ini"), c.expected);
    EXPECT_EQ(w.list(), storage::parse_clock_lines(c.expected));
    w.expect_plan_waits();
    EXPECT_TRUE(w.form.messages.empty());
  }
}

TEST(OutsideEdit, DeletingRemovesTheChosenLineOnlyWhereItStillStands) {
  struct Case {
    const char* name;
    std::string edited;  // clock.ini as edited by hand after the line was chosen
    std::string expected;
    bool told;
  };
  const std::string start = std::string(monday_weekly) + std::string(monday_once);
  const Case cases[] = {
      {"a line added below: the chosen one goes, the added one stays",
       start + std::string(hand_added), std::string(monday_once) + std::string(hand_added), false},
      {"a line added above: nothing goes and the user is told", std::string(hand_added) + start,
       std::string(hand_added) + start, true},
      {"the chosen line itself edited: nothing goes and the user is told",
       "7:45,,\x8c\x8e,,,,,,\x96\x88\r\n" + std::string(monday_once),
       "7:45,,\x8c\x8e,,,,,,\x96\x88\r\n" + std::string(monday_once), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    write_bytes("clock.ini", start);
    Window w;
    w.form.selected = 0;
    write_bytes("clock.ini", c.edited);

    editing::del_Click(w.form, w.shared, w.form.files());

    EXPECT_EQ(read_bytes("clock.ini"), c.expected);
    EXPECT_EQ(w.list(), storage::parse_clock_lines(c.expected));
    EXPECT_EQ(w.form.messages,
              c.told
                  ? std::vector<std::u16string>{std::u16string(editing::changed_elsewhere_notice)}
                  : std::vector<std::u16string>{});
    w.expect_plan_waits();
  }
}

TEST(OutsideEdit, AWriteBackOverAnEditedFileWritesNothingAndStopsThePlan) {
  TempFolder folder;
  write_bytes("clock.ini", monday_once);
  Window w;
  // The edit lands after the tick has looked at the file, while the minute is served.
  append_bytes("clock.ini", hand_added);
  scheduler::Debug_pc(w.form, w.shared, w.form.files());

  EXPECT_EQ(read_bytes("clock.ini"), std::string(monday_once) + std::string(hand_added));
  EXPECT_EQ(w.list(), (std::vector<std::u16string>{u"7:31,,月,,,,,,単", u"9:00,,,,,,,,毎"}));
  w.expect_plan_waits();
}

TEST(OutsideEdit, AnUnchangedFileIsNeitherWrittenNorReadAgainByTheWriteBack) {
  TempFolder folder;
  // Already in the written-back form (ten cells), with Monday struck: nothing changes.
  write_bytes("clock.ini", "7:31,,,,,,\x8b\xe0,,\x92\x50,\r\n");
  Window w;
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
  Window w;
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
  Window w(&files);
  files.unreadable.insert(storage::clock_file_name);
  const long writes = files.writes;
  w.tick(7, 30, 0);
  EXPECT_EQ(w.form.fake_player.played, Texts{u"chime.wav"}) << "the signal sounds all the same";
  EXPECT_EQ(files.writes, writes) << "nothing is written over entries never seen";
  EXPECT_EQ(files.files[storage::clock_file_name], guarded);
  EXPECT_EQ(w.form.notices, Texts{std::u16string(scheduler::write_failed_notice)});
  EXPECT_TRUE(w.form.messages.empty()) << "the write-back never blocks";
  EXPECT_EQ(w.form.items(Control::on_List), (Texts{u"7:30,,,,,,金,,単,", u"9:00,,月,,,,,,毎,"}))
      << "the list keeps the strike for the next save";
}

TEST(Guards, DeletingNeverReplacesAFileThatCouldNotBeRead) {
  TestFiles files;
  files.files[storage::clock_file_name] = std::string(guarded);
  Window w(&files);
  const Texts listed = w.form.items(Control::on_List);
  ASSERT_EQ(listed.size(), 2u);
  w.form.selected = 0;
  files.unreadable.insert(storage::clock_file_name);
  const long writes = files.writes;
  editing::del_Click(w.form, w.shared, w.form.files());
  EXPECT_EQ(files.writes, writes);
  EXPECT_EQ(files.files[storage::clock_file_name], guarded);
  EXPECT_EQ(w.form.messages, Texts{std::u16string(editing::clock_write_failed_notice)});
  EXPECT_EQ(w.form.items(Control::on_List), listed) << "nothing leaves the list that stays on disk";
}

// The real file, last written a minute before the window opened: a look at its stamp alone
// would not read it again.
TEST(Guards, ADuplicateOfAnEntryInAFileWrittenAMinuteAgoIsStillRefused) {
  TempFolder folder;
  write_bytes("clock.ini", monday_weekly);
  std::filesystem::last_write_time(
      "clock.ini", std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  Window w;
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
// the plan waits for START, and a registration or a deletion is made again on it.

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

class SaveRace : public ::testing::TestWithParam<RaceCase> {
 protected:
  void SetUp() override { exchange_unsupported = GetParam().exchange_unsupported; }
  void TearDown() override {
    edit = nullptr;
    exchange_unsupported = false;
  }
  TempFolder folder_;
  storage::SystemFiles files_{held_calls};
};

TEST_P(SaveRace, ARegistrationIsMadeAgainOnTheEditAndKeepsIt) {
  write_bytes("clock.ini", std::string(monday_weekly));
  Window w(&files_);
  const std::string edited = std::string(monday_weekly) + std::string(hand_added);
  edit = [&] { GetParam().save(edited); };
  w.type_entry(u"8", u"15");
  w.form.checked[Control::Check2] = true;  // Monday

  editing::save_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(read_bytes("clock.ini"), edited + "8:15,,\x8c\x8e,,,,,,\x96\x88\r\n");
  EXPECT_EQ(w.list(), (std::vector<std::u16string>{u"7:30,,月,,,,,,毎", u"9:00,,,,,,,,毎",
                                                   u"8:15,,月,,,,,,毎"}));
  EXPECT_TRUE(w.form.messages.empty());
  w.expect_plan_waits();
}

TEST_P(SaveRace, ADeletionIsMadeAgainWhereTheChosenLineStillStands) {
  write_bytes("clock.ini", std::string(monday_weekly) + std::string(monday_once));
  Window w(&files_);
  const std::string edited =
      std::string(monday_weekly) + std::string(monday_once) + std::string(hand_added);
  edit = [&] { GetParam().save(edited); };
  w.form.selected = 1;

  editing::del_Click(w.form, w.shared, w.form.files());

  EXPECT_EQ(read_bytes("clock.ini"), std::string(monday_weekly) + std::string(hand_added));
  EXPECT_EQ(w.list(), (std::vector<std::u16string>{u"7:30,,月,,,,,,毎", u"9:00,,,,,,,,毎"}));
  EXPECT_TRUE(w.form.messages.empty());
}

TEST_P(SaveRace, TheWriteBackLeavesTheEditWholeAndStopsThePlan) {
  write_bytes("clock.ini", std::string(monday_weekly) + std::string(monday_once));
  Window w(&files_);
  const std::string edited = std::string(monday_once) + std::string(hand_added);
  edit = [&] { GetParam().save(edited); };

  w.tick(7, 31, 0);  // a Monday: the one-time entry sounds

  EXPECT_EQ(w.form.fake_player.played.size(), 1u);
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
  FakeForm form;
  form.file_system = &files;
  plan::Shared shared;
  plan::Form_Load(form, shared, form.files(), form.clock());
  EXPECT_TRUE(form.items(Control::on_List).empty());

  form.captions[Control::Combo1] = u"8";
  form.captions[Control::on_time] = u"15";
  editing::save_Click(form, shared, form.files());
  EXPECT_EQ(form.messages,
            std::vector<std::u16string>{std::u16string(editing::clock_write_failed_notice)});
  EXPECT_EQ(read_bytes("clock.ini"), held);
  EXPECT_TRUE(form.items(Control::on_List).empty()) << "nothing is added that was not saved";

  // Once it reads again, the list shows it at the next tick and the registration goes through.
  files.unreadable.clear();
  scheduler::Timer1_Timer(form, shared, form.files(), form.clock(), form.player());
  EXPECT_EQ(form.items(Control::on_List), storage::parse_clock_lines(held));
  editing::save_Click(form, shared, form.files());
  // Every day is ticked when the window opens.
  EXPECT_EQ(
      read_bytes("clock.ini"),
      held + "8:15,\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88\r\n");
  EXPECT_EQ(form.messages.size(), 1u);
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
      Window w;
      w.type_entry(u"8", u"15");
      editing::save_Click(w.form, w.shared, w.form.files());
      w.form.dialog_answers.emplace_back(u"/tmp/bell.wav");
      editing::Command2_Click(w.form, w.shared, w.form.files());

      EXPECT_EQ(folder_contents(other), before) << "left exactly as it was, no temporary file";
      const std::u16string refused(std::string_view(name) == "clock.ini"
                                       ? editing::clock_write_failed_notice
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
  Window w;
  w.type_entry(u"8", u"15");
  editing::save_Click(w.form, w.shared, w.form.files());
  EXPECT_TRUE(fs::is_symlink("clock.ini"));
  EXPECT_EQ(read_bytes("kept/clock.ini"), std::string(monday_weekly) + "8:15,,,,,,,,\x96\x88\r\n");
  EXPECT_TRUE(w.form.messages.empty());
}

#endif

}  // namespace
