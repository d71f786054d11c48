// Writes that fail: every writer of clock.ini and hour.ini, against every system call of the file
// layer failing in turn, a real full disk, a read-only file and folder, and a file that vanishes
// between the write-back and the reload. After each, the file on disk is the old one or the new
// one, whole; no temporary file is left; the user was told of every write that failed; and once
// the fault is gone the next write puts everything back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "editing/editing.h"
#include "plan/clock_list.h"
#include "scheduler/scheduler.h"
#include "storage/codec.h"
#include "storage/schedule_files.h"
#include "storage/system_calls.h"
#include "support/started_window.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::StartedWindow;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::Control;

// ---- a seam of system calls of which one fails on purpose

enum class Call { none, open_file, write_file, set_mode, sync_file, close_file, rename_file };

struct Injection {
  Call call = Call::none;
  int error = 0;
  bool short_first = false;  // the first write takes half the bytes before the failing one
  int interrupted = 0;       // this many calls fail with EINTR first and then succeed
};
Injection injection;
int writes_seen = 0;
long injected_faults = 0;  // counted for the report in the test's output

bool inject(Call call) {
  if (injection.call != call) return false;
  if (injection.interrupted > 0) {
    --injection.interrupted;
    errno = EINTR;
    ++injected_faults;
    return true;
  }
  if (injection.error == 0) return false;
  errno = injection.error;
  ++injected_faults;
  return true;
}

int faulty_open(const char* path, int flags, int mode) {
  if (inject(Call::open_file)) return -1;
  return ::open(path, flags, mode);
}
long faulty_write(int fd, const void* data, unsigned long size) {
  if (injection.call == Call::write_file && injection.short_first && writes_seen++ == 0 &&
      size > 1) {
    return ::write(fd, data, size / 2);
  }
  if (inject(Call::write_file)) return -1;
  return ::write(fd, data, size);
}
int faulty_fchmod(int fd, unsigned mode) {
  if (inject(Call::set_mode)) return -1;
  return ::fchmod(fd, static_cast<mode_t>(mode));
}
int faulty_fsync(int fd) {
  if (inject(Call::sync_file)) return -1;
  return ::fsync(fd);
}
int faulty_close(int fd) {
  const bool fails = inject(Call::close_file);
  const int saved = errno;
  ::close(fd);  // the descriptor is gone whatever close reports
  errno = saved;
  return fails ? -1 : 0;
}
int faulty_rename(const char* from, const char* to) {
  if (inject(Call::rename_file)) return -1;
  return ::rename(from, to);
}

int faulty_exchange(const char* a, const char* b) {
  if (inject(Call::rename_file)) return -1;
  return storage::real_system_calls().exchange(a, b);
}
int faulty_rename_new(const char* from, const char* to) {
  if (inject(Call::rename_file)) return -1;
  return storage::real_system_calls().rename_new(from, to);
}

const storage::SystemCalls faulty_calls = {faulty_open,
                                           faulty_write,
                                           faulty_fsync,
                                           faulty_close,
                                           faulty_rename,
                                           ::unlink,
                                           faulty_fchmod,
                                           ::access,
                                           faulty_exchange,
                                           faulty_rename_new,
                                           storage::real_system_calls().open_to_read};

// ---- the window over a temporary folder

std::string cp932(std::u16string_view text) { return storage::encode_cp932(text); }

const std::u16string weekly = u"7:30,,月,,,,金,,毎";
const std::u16string once = u"12:00,日,月,火,水,木,金,土,単";
const std::string old_clock = cp932(weekly + u"\r\n" + once + u"\r\n");
const std::string old_settings = cp932(u"7,8\r\n00,30\r\n/sounds/chime.wav\r\n");

// The window starts a second before noon on a Monday, writing through the faulty calls.
const window::LocalTime before_noon = {2026, 12, 21, 11, 59, 59, 5};
storage::SystemFiles faulty_files(faulty_calls);
const testing_support::WindowStart on_faulty_files = {.files = &faulty_files, .at = before_noon};

std::vector<std::string> stray_files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "clock.ini" && name != "hour.ini") names.push_back(name);
  }
  return names;
}

// One writer of a file, as the user sets it off, with what it must tell when the write fails.
struct Writer {
  const char* name;
  const char* file;
  std::function<void(StartedWindow&)> act;
  std::u16string_view told;
  bool by_notice;  // told without blocking (the tick), not in a modal box
};

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"registering an entry", "clock.ini",
       [](StartedWindow& w) {
         w.form.captions[Control::Combo1] = u"8";
         w.form.captions[Control::on_time] = u"00";
         editing::save_Click(w.form, w.shared, w.form.files());
       },
       plan::write_failed_notice, false},
      {"deleting an entry", "clock.ini",
       [](StartedWindow& w) {
         w.form.selected = 0;
         editing::del_Click(w.form, w.shared, w.form.files());
       },
       plan::write_failed_notice, false},
      {"the write-back of a one-time entry", "clock.ini",
       [](StartedWindow& w) {
         w.arm();
         w.tick(12, 0, 0);
       },
       plan::write_failed_notice, true},
      {"choosing the sound file", "hour.ini",
       [](StartedWindow& w) {
         w.form.dialog_answers.emplace_back(u"/sounds/bell.wav");
         editing::Command2_Click(w.form, w.shared, w.form.files());
       },
       editing::settings_write_failed_notice, false},
  };
  return all;
}

bool was_told(const StartedWindow& w, const Writer& writer) {
  const auto& shown = writer.by_notice ? w.form.notices : w.form.messages;
  return std::find(shown.begin(), shown.end(), writer.told) != shown.end();
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    injection = {};
    writes_seen = 0;
    write_bytes("clock.ini", old_clock);
    write_bytes("hour.ini", old_settings);
  }
  void TearDown() override { injection = {}; }
  TempFolder folder;
};

TEST_F(Faults, EveryFailingCallLeavesTheOldFileWholeAndIsTold) {
  const struct {
    const char* name;
    Injection injection;
  } faults[] = {
      {"the folder refuses a new file (read-only folder)", {Call::open_file, EACCES}},
      {"no room for a new file", {Call::open_file, ENOSPC}},
      {"the disk fills up on the first write", {Call::write_file, ENOSPC}},
      {"the disk fills up half-way", {Call::write_file, ENOSPC, true}},
      {"the disk fails while writing", {Call::write_file, EIO}},
      {"the quota is exceeded", {Call::write_file, EDQUOT}},
      {"the mode cannot be set", {Call::set_mode, EPERM}},
      {"the data never reaches the disk", {Call::sync_file, EIO}},
      {"a delayed write error at close", {Call::close_file, EDQUOT}},
      {"the new file cannot take the old one's place", {Call::rename_file, EACCES}},
  };
  for (const auto& writer : writers()) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(writer.name) + ", " + fault.name);
      SetUp();
      const std::string before = read_bytes(writer.file);
      StartedWindow window(on_faulty_files);
      injection = fault.injection;
      writer.act(window);
      injection = {};

      EXPECT_EQ(read_bytes(writer.file), before) << "the old file must stay whole";
      EXPECT_TRUE(was_told(window, writer)) << "a failed write must be told";
      EXPECT_EQ(stray_files(folder.path()), std::vector<std::string>{});

      // Once the fault has gone, the next write of the same kind puts the whole state on disk.
      window.form.messages.clear();
      if (std::string(writer.file) == "hour.ini") {
        writer.act(window);
        EXPECT_EQ(storage::load_settings(window.form.files()).settings.wav_path,
                  window.shared.wav_path);
      } else if (writer.by_notice) {
        window.tick(12, 0, 0);  // the same minute: served already, nothing is written
        window.form.fake_clock.set(2026, 12, 22, 12, 0, 0);
        scheduler::Timer1_Timer(window.form, window.shared, window.form.files(),
                                window.form.clock(), window.form.player());
        ASSERT_FALSE(window.form.notices.empty()) << "the failed write-back was never told";
        EXPECT_EQ(window.form.notices.back(), u"") << "the notice is withdrawn once mended";
        EXPECT_EQ(storage::load_list(window.form.files(), testing_support::own_record()),
                  window.form.items(Control::on_List));
      } else {
        window.form.captions[Control::Combo1] = u"9";
        window.form.captions[Control::on_time] = u"30";
        editing::save_Click(window.form, window.shared, window.form.files());
        EXPECT_EQ(storage::load_list(window.form.files(), testing_support::own_record()),
                  window.form.items(Control::on_List));
      }
      EXPECT_EQ(window.form.messages, std::vector<std::u16string>{});
    }
  }
  std::cout << "[ faults   ] system call faults injected so far: " << injected_faults << "\n";
}

TEST_F(Faults, AnInterruptedWriteIsRetriedAndSucceeds) {
  StartedWindow window(on_faulty_files);
  injection = {Call::write_file, 0, false, 3};
  writers()[0].act(window);
  injection = {};
  EXPECT_EQ(window.form.messages, std::vector<std::u16string>{});
  EXPECT_EQ(storage::load_list(window.form.files(), testing_support::own_record()),
            window.form.items(Control::on_List));
}

// A write-back that keeps failing is told once, not on every minute; the user's list is kept.
TEST_F(Faults, AWriteBackThatKeepsFailingIsToldOnceAndTheListIsKept) {
  write_bytes("clock.ini",
              cp932(weekly + u"\r\n" + once + u"\r\n" + u"12:01,日,月,火,水,木,金,土,単\r\n"));
  StartedWindow window(on_faulty_files);
  window.arm();
  injection = {Call::sync_file, EIO};
  window.tick(12, 0, 0);
  window.tick(12, 1, 0);
  injection = {};
  EXPECT_EQ(
      std::count(window.form.notices.begin(), window.form.notices.end(), plan::write_failed_notice),
      1);
  // The list shows what the write-back meant to write, so that the next save carries it.
  EXPECT_EQ(window.form.items(Control::on_List),
            (std::vector<std::u16string>{weekly + u",", u"12:00,日,,火,水,木,金,土,単,",
                                         u"12:01,日,,火,水,木,金,土,単,"}));
  EXPECT_EQ(read_bytes("clock.ini"),
            cp932(weekly + u"\r\n" + once + u"\r\n" + u"12:01,日,月,火,水,木,金,土,単\r\n"));
  EXPECT_EQ(window.form.fake_player.played.size(), 2u) << "the signals sound all the same";

  // Once the disk takes writes again, the next registration keeps the strikes: the one-time
  // entries do not sound again next week.
  writers()[0].act(window);
  const auto saved = storage::load_list(window.form.files(), testing_support::own_record());
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(std::vector<std::u16string>(saved.begin(), saved.begin() + 3),
            (std::vector<std::u16string>{weekly + u",", u"12:00,日,,火,水,木,金,土,単,",
                                         u"12:01,日,,火,水,木,金,土,単,"}));
}

// ---- the real thing, where the machine lets the test make it

// True when this user can create a file in a folder without write permission (root can).
bool permissions_bind(const fs::path& folder) {
  const fs::path probe = folder / ".probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return true;
  ::close(fd);
  ::unlink(probe.c_str());
  return false;
}

TEST_F(Faults, ReadOnlyFolder) {
  StartedWindow window(on_faulty_files);
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
  if (!permissions_bind(folder.path())) {
    fs::permissions(folder.path(), fs::perms::owner_all);
    GTEST_SKIP() << "this user writes into read-only folders (root): covered by the injected "
                    "EACCES on open above";
  }
  for (const auto& writer : writers()) {
    SCOPED_TRACE(writer.name);
    const std::string before = read_bytes(writer.file);
    writer.act(window);
    EXPECT_EQ(read_bytes(writer.file), before);
    EXPECT_TRUE(was_told(window, writer));
  }
  fs::permissions(folder.path(), fs::perms::owner_all);
  EXPECT_EQ(stray_files(folder.path()), std::vector<std::string>{});
}

// A read-only clock.ini in a writable folder: the file is replaced as a whole through the folder,
// so whoever may write the folder may replace it, as with any program that saves by renaming.
// Whatever the outcome, it is whole, its mode is kept and a failure is told.
TEST_F(Faults, ReadOnlyFile) {
  fs::permissions("clock.ini",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const auto& writer : writers()) {
    if (std::string(writer.file) != "clock.ini") continue;
    SCOPED_TRACE(writer.name);
    SetUp();
    fs::permissions("clock.ini",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = read_bytes("clock.ini");
    StartedWindow window(on_faulty_files);
    writer.act(window);
    const std::string after = read_bytes("clock.ini");
    if (after == before) {
      EXPECT_TRUE(was_told(window, writer)) << "unchanged, so the write failed: it must be told";
    } else {
      EXPECT_FALSE(was_told(window, writer));
      EXPECT_EQ(storage::parse_clock_lines(after), window.form.items(Control::on_List));
    }
    EXPECT_EQ(fs::status("clock.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions("clock.ini", fs::perms::owner_all, fs::perm_options::add);
  }
}

// A small tmpfs of its own, filled to the last page.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = folder_.path() / "disk";
    fs::create_directory(disk_);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                   << "): covered by the injected ENOSPC";
    }
    mounted_ = true;
    fs::current_path(disk_);
    // About 20 KiB, so that the old file and a new one do not both fit once the disk is full.
    std::u16string many = once + u"\r\n";
    for (int i = 0; i < 800; ++i) many += weekly + u"\r\n";
    write_bytes("clock.ini", cp932(many));
    write_bytes("hour.ini", old_settings);
  }
  void fill() {
    std::ofstream filler("filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      filler.flush();
      if (!filler) break;
    }
  }
  void TearDown() override {
    fs::current_path(folder_.path());
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }
  TempFolder folder_;
  fs::path disk_;
  bool mounted_ = false;
};

TEST_F(FullDisk, EveryWriterIsToldAndTheOldFileStaysWhole) {
  storage::SystemFiles real_files;  // the real calls: the disk itself refuses
  const testing_support::WindowStart on_real_files = {.files = &real_files, .at = before_noon};
  for (const auto& writer : writers()) {
    SCOPED_TRACE(writer.name);
    StartedWindow window(on_real_files);
    fill();
    const std::string before = read_bytes(writer.file);
    writer.act(window);
    EXPECT_EQ(read_bytes(writer.file), before);
    EXPECT_TRUE(was_told(window, writer));
    fs::remove("filler");
    EXPECT_EQ(stray_files("."), std::vector<std::string>{});
  }
  // With room again, the next registration writes the whole list.
  StartedWindow window(on_real_files);
  writers()[0].act(window);
  EXPECT_EQ(window.form.messages, std::vector<std::u16string>{});
  EXPECT_EQ(storage::load_list(window.form.files(), testing_support::own_record()),
            window.form.items(Control::on_List));
}

// ---- clock.ini taken away between the write-back and the reload

TEST_F(Faults, FileGoneOrUnreadableBetweenWriteBackAndReloadLosesNothing) {
  for (const auto status : {storage::ReadStatus::absent, storage::ReadStatus::failed}) {
    SCOPED_TRACE(status == storage::ReadStatus::absent ? "removed" : "unreadable");
    SetUp();
    testing_support::TestFiles files(testing_support::TestFiles::Backing::disk);
    StartedWindow w({.files = &files, .at = before_noon, .armed = true});
    files.vanish_after_write = status;
    w.tick(12, 0, 0);
    files.vanish_after_write.reset();

    const std::vector<std::u16string> written = {weekly + u",", u"12:00,日,,火,水,木,金,土,単,"};
    EXPECT_EQ(w.form.items(Control::on_List), written) << "the list shows what was written";
    EXPECT_EQ(w.form.fake_player.played.size(), 1u);
    w.form.captions[Control::Combo1] = u"8";
    w.form.captions[Control::on_time] = u"00";
    editing::save_Click(w.form, w.shared, w.form.files());
    if (status == storage::ReadStatus::absent) {
      // Taken away by someone else: the list follows the file, and once that has stood for a
      // second the entry starts it anew.
      EXPECT_EQ(w.form.messages,
                std::vector<std::u16string>{std::u16string(editing::unsettled_register_notice)});
      EXPECT_TRUE(w.form.items(Control::on_List).empty());
      files.let_settle();
      editing::save_Click(w.form, w.shared, w.form.files());
      EXPECT_EQ(storage::parse_clock_lines(read_bytes("clock.ini")),
                std::vector<std::u16string>{u"8:00,日,月,火,水,木,金,土,毎"});
      EXPECT_EQ(w.form.items(Control::on_List),
                std::vector<std::u16string>{u"8:00,日,月,火,水,木,金,土,毎"});
    } else {
      // What it holds now is unknown: it is not written over, and the user is told.
      EXPECT_EQ(storage::parse_clock_lines(read_bytes("clock.ini")), written);
      EXPECT_EQ(w.form.messages,
                std::vector<std::u16string>{std::u16string(plan::write_failed_notice)});
      EXPECT_EQ(w.form.items(Control::on_List), written);
    }
  }
}

}  // namespace
