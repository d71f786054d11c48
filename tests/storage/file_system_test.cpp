// The POSIX file layer: fifos, modes, owners and the umask. The Windows file layer has tests
// of its own.
#ifndef _WIN32
#include "storage/file_system.h"
#include "storage/system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "storage/schedule_files.h"
#include "support/case_name.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

using storage::SystemCalls;
using storage::SystemFiles;
using testing_support::PrintTo;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;

// What the faulty calls below do. The calls are plain function pointers, so their state is
// global; each test starts from a fresh value.
struct Faults {
  const char* failing = "";    // the call that fails: "open", "write", "fsync", ...
  int error = 0;               // the errno it fails with
  int good_writes = 0;         // writes that succeed before "write" fails
  bool write_zero = false;     // the failing write returns 0 instead of -1
  int taken_names = 0;         // opens that fail with EEXIST before "open" succeeds
  long write_limit = 1 << 30;  // bytes per write, for short writes
  std::vector<std::string> log;
  int temp_fd = -1;
  std::string renamed_from, renamed_to;
};
Faults faults;

bool fails(const char* call) {
  if (std::string(faults.failing) != call) return false;
  errno = faults.error;
  return true;
}

int faulty_open(const char* path, int flags, int mode) {
  if (flags & O_DIRECTORY) {  // the folder, flushed after the rename
    faults.log.emplace_back("open folder");
    return ::open(path, flags, static_cast<mode_t>(mode));
  }
  faults.log.emplace_back("open");
  if (std::string(faults.failing) == "open" && faults.error == EEXIST &&
      faults.taken_names-- <= 0) {
    faults.failing = "";
  }
  if (fails("open")) return -1;
  const int fd = ::open(path, flags, static_cast<mode_t>(mode));
  if (flags & O_CREAT) faults.temp_fd = fd;
  return fd;
}
long faulty_write(int fd, const void* data, unsigned long size) {
  faults.log.emplace_back("write");
  if (std::string(faults.failing) == "write" && faults.good_writes-- <= 0) {
    if (faults.write_zero) return 0;
    errno = faults.error;
    if (faults.error == EINTR) faults.failing = "";  // interrupted once, then it goes on
    return -1;
  }
  return ::write(fd, data,
                 std::min<unsigned long>(size, static_cast<unsigned long>(faults.write_limit)));
}
int faulty_fsync(int fd) {
  faults.log.emplace_back(fd == faults.temp_fd ? "fsync temp" : "fsync other");
  return fails("fsync") ? -1 : ::fsync(fd);
}
int faulty_close(int fd) {
  faults.log.emplace_back("close");
  if (fd == faults.temp_fd) faults.temp_fd = -1;
  const int result = ::close(fd);
  return fails("close") ? -1 : result;
}
int faulty_rename(const char* from, const char* to) {
  faults.log.emplace_back("rename");
  faults.renamed_from = from;
  faults.renamed_to = to;
  return fails("rename") ? -1 : ::rename(from, to);
}
int faulty_unlink(const char* path) {
  faults.log.emplace_back("unlink");
  return ::unlink(path);
}
int faulty_fchmod(int fd, unsigned mode) {
  faults.log.emplace_back("fchmod");
  return fails("fchmod") ? -1 : ::fchmod(fd, static_cast<mode_t>(mode));
}

// A file marked read-only stops everyone but root; here it stops root too.
int faulty_access(const char* path, int mode) {
  faults.log.emplace_back("access");
  return fails("access") ? -1 : ::access(path, mode);
}

const SystemCalls faulty_calls = {faulty_open,
                                  faulty_write,
                                  faulty_fsync,
                                  faulty_close,
                                  faulty_rename,
                                  faulty_unlink,
                                  faulty_fchmod,
                                  faulty_access,
                                  storage::real_system_calls().exchange,
                                  storage::real_system_calls().rename_new,
                                  storage::real_system_calls().open_to_read};

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

unsigned mode_of(const char* path) {
  struct stat st {};
  EXPECT_EQ(::stat(path, &st), 0);
  return st.st_mode & 07777;
}

// Sets the process's umask for the life of the object.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override { faults = {}; }
  TempFolder folder;
  SystemFiles files{faulty_calls};
};

struct FailureCase {
  const char* name;
  const char* failing;  // the call that fails
  int error;            // ... and its errno
  int good_writes = 0;
  bool write_zero = false;
  int reported;  // the errno the caller gets back
};

const FailureCase failure_cases[] = {
    {.name = "creating the temporary file fails",
     .failing = "open",
     .error = EACCES,
     .reported = EACCES},
    {.name = "the disk is full at the first write",
     .failing = "write",
     .error = ENOSPC,
     .reported = ENOSPC},
    {.name = "the disk is full after part of the file",
     .failing = "write",
     .error = ENOSPC,
     .good_writes = 2,
     .reported = ENOSPC},
    {.name = "a write that writes nothing counts as a full disk",
     .failing = "write",
     .error = 0,
     .good_writes = 1,
     .write_zero = true,
     .reported = ENOSPC},
    {.name = "an input-output error at the write",
     .failing = "write",
     .error = EIO,
     .reported = EIO},
    {.name = "the permissions cannot be set",
     .failing = "fchmod",
     .error = EPERM,
     .reported = EPERM},
    {.name = "flushing to the disk fails", .failing = "fsync", .error = EIO, .reported = EIO},
    {.name = "closing reports a delayed write error",
     .failing = "close",
     .error = EDQUOT,
     .reported = EDQUOT},
    {.name = "the rename fails", .failing = "rename", .error = EXDEV, .reported = EXDEV},
    {.name = "the old file is marked read-only",
     .failing = "access",
     .error = EACCES,
     .reported = EACCES},
};

class ReplaceFailure : public ReplaceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReplaceFailure, LeavesTheOldFileWholeAndNoTemporaryFile) {
  const FailureCase& c = GetParam();
  const std::string old_bytes = "7:30,,\x8C\x8E,,,,,,\x96\x88\r\n";
  write_bytes("clock.ini", old_bytes);
  ASSERT_EQ(::chmod("clock.ini", 0640), 0);
  faults.failing = c.failing;
  faults.error = c.error;
  faults.good_writes = c.good_writes;
  faults.write_zero = c.write_zero;
  faults.write_limit = 4;  // several writes, so that a failure can come part-way

  const storage::WriteResult result =
      storage::save_list(files, testing_support::own_record(), {u"new", u"entries"});
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error, c.reported);
  EXPECT_EQ(result.where, c.failing);
  EXPECT_EQ(read_bytes("clock.ini"), old_bytes);
  EXPECT_EQ(mode_of("clock.ini"), 0640u);
  EXPECT_EQ(names_in("."), std::set<std::string>{"clock.ini"});
}
INSTANTIATE_TEST_SUITE_P(, ReplaceFailure, ::testing::ValuesIn(failure_cases),
                         testing_support::RowName{});

TEST_F(ReplaceTest, ShortAndInterruptedWritesStillWriteTheWholeFile) {
  faults.write_limit = 3;
  faults.failing = "write";
  faults.error = EINTR;
  faults.good_writes = 2;
  const std::string bytes = "0,1,2,3\r\n00,30\r\n/music/chime.wav\r\n";
  ASSERT_TRUE(files.replace("hour.ini", bytes));
  EXPECT_EQ(read_bytes("hour.ini"), bytes);
  EXPECT_EQ(names_in("."), std::set<std::string>{"hour.ini"});
}

TEST_F(ReplaceTest, DataReachesTheDiskBeforeTheRenameInTheSameFolder) {
  std::filesystem::create_directory("sub");
  ASSERT_TRUE(files.replace("sub/clock.ini", "A\r\n"));
  const auto fsync_at = std::find(faults.log.begin(), faults.log.end(), "fsync temp");
  const auto rename_at = std::find(faults.log.begin(), faults.log.end(), "rename");
  ASSERT_NE(fsync_at, faults.log.end());
  ASSERT_NE(rename_at, faults.log.end());
  EXPECT_LT(fsync_at, rename_at);
  EXPECT_NE(std::find(rename_at, faults.log.end(), "fsync other"), faults.log.end())
      << "the folder is flushed after the rename, so that the new name survives a crash";
  EXPECT_EQ(std::filesystem::path(faults.renamed_from).parent_path(), "sub");
  EXPECT_EQ(faults.renamed_to, "sub/clock.ini");
  EXPECT_EQ(read_bytes("sub/clock.ini"), "A\r\n");
}

struct ModeCase {
  const char* name;
  mode_t umask;
  int old_mode;  // -1: there is no old file
  unsigned expected;
};

const ModeCase mode_cases[] = {
    {.name = "a private file stays private", .umask = 022, .old_mode = 0600, .expected = 0600},
    {.name = "a file open to all stays open although the umask is strict",
     .umask = 077,
     .old_mode = 0666,
     .expected = 0666},
    {.name = "an odd mode is kept exactly", .umask = 022, .old_mode = 0604, .expected = 0604},
    {.name = "a new file gets 0666 less the umask 022",
     .umask = 022,
     .old_mode = -1,
     .expected = 0644},
    {.name = "a new file gets 0666 less the umask 027",
     .umask = 027,
     .old_mode = -1,
     .expected = 0640},
};

class ReplaceMode : public ReplaceTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ReplaceMode, KeepsTheOldPermissionsAndGivesANewFileTheUsualOnes) {
  const ModeCase& c = GetParam();
  if (c.old_mode >= 0) {
    write_bytes("clock.ini", "old\r\n");
    ASSERT_EQ(::chmod("clock.ini", static_cast<mode_t>(c.old_mode)), 0);
  }
  {
    const Umask mask(c.umask);
    ASSERT_TRUE(files.replace("clock.ini", "new\r\n"));
  }
  EXPECT_EQ(read_bytes("clock.ini"), "new\r\n");
  EXPECT_EQ(mode_of("clock.ini"), c.expected);
}
INSTANTIATE_TEST_SUITE_P(, ReplaceMode, ::testing::ValuesIn(mode_cases),
                         testing_support::RowName{});

TEST_F(ReplaceTest, KeepsTheOwnerOfAFileWrittenByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged user can give a file away";
  write_bytes("clock.ini", "old\r\n");
  ASSERT_EQ(::chown("clock.ini", 12345, 23456), 0);
  ASSERT_TRUE(files.replace("clock.ini", "new\r\n"));
  struct stat st {};
  ASSERT_EQ(::stat("clock.ini", &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
}

TEST_F(ReplaceTest, ATemporaryNameThatIsTakenIsPassedOver) {
  // As when a crashed earlier run of a process with the same id left its temporary files.
  faults.failing = "open";
  faults.error = EEXIST;
  faults.taken_names = 3;
  ASSERT_TRUE(files.replace("clock.ini", "A\r\n"));
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\n");
  EXPECT_EQ(std::count(faults.log.begin(), faults.log.end(), "open"), 4);
}

TEST_F(ReplaceTest, AReadOnlyFileIsRefusedForAnOrdinaryUser) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file; the seam covers this as root";
  write_bytes("clock.ini", "A\r\n");
  ASSERT_EQ(::chmod("clock.ini", 0444), 0);
  const storage::WriteResult result = files.replace("clock.ini", "B\r\n");
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error, EACCES);
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\n");
}

TEST_F(ReplaceTest, ALinkStaysALinkAndItsTargetIsReplaced) {
  std::filesystem::create_directory("elsewhere");
  write_bytes("elsewhere/plan.ini", "A\r\n");
  ASSERT_EQ(::chmod("elsewhere/plan.ini", 0640), 0);
  std::filesystem::create_symlink("elsewhere/plan.ini", "clock.ini");
  ASSERT_TRUE(files.replace("clock.ini", "B\r\n"));
  EXPECT_TRUE(std::filesystem::is_symlink("clock.ini"));
  EXPECT_EQ(read_bytes("elsewhere/plan.ini"), "B\r\n");
  EXPECT_EQ(mode_of("elsewhere/plan.ini"), 0640u);
  EXPECT_EQ(names_in("elsewhere"), std::set<std::string>{"plan.ini"});
  EXPECT_EQ(std::filesystem::path(faults.renamed_from).parent_path(),
            std::filesystem::canonical("elsewhere"));
}

TEST_F(ReplaceTest, TemporariesOfKilledSavesAreRemovedAndOthersKept) {
  // A process id that cannot be running: above the kernel's largest.
  const std::string dead = ".clock.ini.new-4194305-0";
  const std::string alive = ".clock.ini.new-" + std::to_string(::getppid()) + "-0";
  // Names that only look like a save's own: not this program's, so not its to remove.
  const std::set<std::string> others{".hour.ini.new-4194305-0", ".clock.ini.new-x-1",
                                     ".clock.ini.new-99999999999999999999-0"};
  write_bytes(dead, "half a plan");
  write_bytes(alive, "half a plan");
  for (const std::string& name : others) write_bytes(name, "half a plan");
  ASSERT_TRUE(files.replace("clock.ini", "A\r\n"));
  std::set<std::string> kept = others;
  kept.insert({"clock.ini", alive});
  EXPECT_EQ(names_in("."), kept);
}

TEST(SystemFilesRead, OnlyARegularFileIsRead) {
  TempFolder folder;
  SystemFiles files;
  write_bytes("file", std::string("a\0\r\n", 4));
  write_bytes("empty", "");
  std::filesystem::create_directory("folder");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);  // opening it for reading must not wait for a writer

  const storage::ReadResult file = files.read("file");
  EXPECT_EQ(file.status, storage::ReadStatus::ok);
  EXPECT_EQ(file.bytes, std::string("a\0\r\n", 4));
  EXPECT_EQ(files.read("empty").status, storage::ReadStatus::ok);
  EXPECT_EQ(files.read("missing").status, storage::ReadStatus::absent);
  EXPECT_EQ(files.read("folder").status, storage::ReadStatus::absent);
  EXPECT_EQ(files.read("fifo").status, storage::ReadStatus::absent);
  EXPECT_EQ(files.read("file/below").status, storage::ReadStatus::absent);
}

// The program takes its files in the folder it was started in, wherever the current directory
// moves afterwards (an open dialog may move it while it browses).
TEST(SystemFilesFolder, NamesAreTakenInTheFolderGivenWhereverTheCurrentDirectoryMoves) {
  TempFolder folder;
  SystemFiles files(std::filesystem::current_path());
  write_bytes("clock.ini", "7:30\r\n");
  std::filesystem::create_directory("elsewhere");
  std::filesystem::current_path("elsewhere");

  EXPECT_TRUE(files.is_ordinary_file("clock.ini"));
  EXPECT_EQ(files.read("clock.ini").bytes, "7:30\r\n");
  EXPECT_EQ(files.stamp("clock.ini").kind, storage::FileStamp::Kind::regular);
  ASSERT_TRUE(files.replace("clock.ini", "8:00\r\n"));
  ASSERT_TRUE(files.replace("hour.ini", "7\r\n"));
  std::filesystem::current_path("..");
  EXPECT_EQ(read_bytes("clock.ini"), "8:00\r\n");
  EXPECT_EQ(read_bytes("hour.ini"), "7\r\n");
  EXPECT_EQ(names_in("elsewhere"), std::set<std::string>{});
}

struct OrdinaryCase {
  const char* name;  // of the thing in the folder
  bool ordinary;
};

const OrdinaryCase ordinary_cases[] = {
    {"file", true},    {"empty", true},           {"link to file", true},
    {"folder", false}, {"link to folder", false}, {"dangling link", false},
    {"fifo", false},   {"missing", false},
};

class SystemFilesOrdinary : public ::testing::TestWithParam<OrdinaryCase> {
 protected:
  void SetUp() override {
    write_bytes("file", "x");
    write_bytes("empty", "");
    std::filesystem::create_directory("folder");
    std::filesystem::create_symlink("file", "link to file");
    std::filesystem::create_symlink("folder", "link to folder");
    std::filesystem::create_symlink("missing", "dangling link");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  }
  TempFolder folder;
  SystemFiles files;
};

TEST_P(SystemFilesOrdinary, ARegularFileCountsAndNothingElseDoes) {
  EXPECT_EQ(files.is_ordinary_file(GetParam().name), GetParam().ordinary);
}
INSTANTIATE_TEST_SUITE_P(, SystemFilesOrdinary, ::testing::ValuesIn(ordinary_cases),
                         testing_support::RowName{});

}  // namespace

#endif  // _WIN32
