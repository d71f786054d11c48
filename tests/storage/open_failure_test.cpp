// A clock.ini that cannot be opened. Only a file that is not there reads as absent; any other
// reason it cannot be opened (no right to read it, a failing disk, a link loop) reads as a
// failure, and a file that could not be read is never replaced by a registration.
#ifndef _WIN32
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editing/editing.h"
#include "plan/clock_list.h"
#include "plan/startup.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "storage/system_calls.h"
#include "support/case_name.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using storage::ReadStatus;
using testing_support::FakeForm;
using testing_support::PrintTo;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::Control;

constexpr std::string_view held = "7:30,,\x8c\x8e,,,,,,\x96\x88\r\n9:00,,,,,,,,\x96\x88\r\n";

// The errno that opening clock.ini for reading fails with; 0: the real open.
int open_error = 0;

int faulty_open_to_read(const char* path, int flags, int mode) {
  if (open_error != 0 && fs::path(path).filename() == storage::clock_file_name) {
    errno = open_error;
    return -1;
  }
  return storage::real_system_calls().open_to_read(path, flags, mode);
}

const storage::SystemCalls& faulty_calls() {
  static const storage::SystemCalls calls = [] {
    storage::SystemCalls faulty = storage::real_system_calls();
    faulty.open_to_read = faulty_open_to_read;
    return faulty;
  }();
  return calls;
}

class OpenFailure : public ::testing::Test {
 protected:
  void SetUp() override { open_error = 0; }
  void TearDown() override { open_error = 0; }
  TempFolder folder;
};

struct OpenCase {
  const char* name;
  int injected;                    // the errno the open fails with; 0: the real one
  std::function<fs::path()> make;  // what stands in the folder; returns the name to read
  ReadStatus expected;
};

const OpenCase open_cases[] = {
    {"no right to read it (EACCES)", EACCES,
     [] {
       write_bytes("clock.ini", held);
       return fs::path("clock.ini");
     },
     ReadStatus::failed},
    {"the disk fails (EIO)", EIO,
     [] {
       write_bytes("clock.ini", held);
       return fs::path("clock.ini");
     },
     ReadStatus::failed},
    {"a link loop, as the system reports it", 0,
     [] {
       fs::create_symlink("loop", "clock.ini");
       fs::create_symlink("clock.ini", "loop");
       return fs::path("clock.ini");
     },
     ReadStatus::failed},
    {"a link loop (ELOOP)", ELOOP,
     [] {
       write_bytes("clock.ini", held);
       return fs::path("clock.ini");
     },
     ReadStatus::failed},
    {"too many open files (EMFILE)", EMFILE,
     [] {
       write_bytes("clock.ini", held);
       return fs::path("clock.ini");
     },
     ReadStatus::failed},
    {"no file, as the system reports it", 0, [] { return fs::path("clock.ini"); },
     ReadStatus::absent},
    {"no file (ENOENT)", ENOENT, [] { return fs::path("clock.ini"); }, ReadStatus::absent},
    {"a file where a folder should be, as the system reports it", 0,
     [] {
       write_bytes("plain", "x");
       return fs::path("plain") / "clock.ini";
     },
     ReadStatus::absent},
    {"a file where a folder should be (ENOTDIR)", ENOTDIR, [] { return fs::path("clock.ini"); },
     ReadStatus::absent},
};

class OpenFailures : public OpenFailure, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailures, OnlyAFileThatIsNotThereReadsAsAbsent) {
  const OpenCase& c = GetParam();
  const fs::path name = c.make();
  open_error = c.injected;
  storage::SystemFiles files(faulty_calls());
  const storage::ReadResult result = files.read(name);
  EXPECT_EQ(result.status, c.expected) << "0: read, 1: absent, 2: failed";
  EXPECT_TRUE(result.bytes.empty());
}
INSTANTIATE_TEST_SUITE_P(, OpenFailures, ::testing::ValuesIn(open_cases),
                         testing_support::RowName{});

// Runs `act` as an ordinary user, who owns the folder and what is in it: in a child process
// that gives up root when the tests run as root. Returns what `act` returned, or -1.
int as_ordinary_user(const std::function<int()>& act) {
  if (::geteuid() != 0) return act();
  const uid_t nobody = 65534;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (::lchown(entry.path().c_str(), nobody, nobody) != 0) return -1;
  }
  if (::chown(".", nobody, nobody) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(100);
    ::_exit(act());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// 0: the registration was refused with the write notice and added nothing to the list;
// otherwise what went wrong.
int register_entry(storage::FileSystem& files) {
  FakeForm form;
  form.file_system = &files;
  plan::Shared shared;
  plan::Form_Load(form, shared, form.files(), form.clock());
  if (!form.items(Control::on_List).empty()) return 1;
  form.captions[Control::Combo1] = u"8";
  form.captions[Control::on_time] = u"15";
  editing::save_Click(form, shared, form.files());
  if (form.messages != std::vector<std::u16string>{std::u16string(plan::write_failed_notice)}) {
    return 2;
  }
  return form.items(Control::on_List).empty() ? 0 : 3;
}

TEST_F(OpenFailure, AWriteOnlyFileIsNeverReplacedByARegistration) {
  write_bytes("clock.ini", held);
  ASSERT_EQ(::chmod("clock.ini", 0200), 0);
  const int outcome = as_ordinary_user([] {
    storage::SystemFiles files;
    // The user may replace the file (its folder is theirs) but not read it.
    const bool read_failed = files.read("clock.ini").status == ReadStatus::failed;
    const int registered = register_entry(files);
    return registered != 0 || read_failed ? registered : 10;
  });
  EXPECT_EQ(outcome, 0) << "1: a list shown; 2: not told; 3: added; 10: read as absent";
  ASSERT_EQ(::chmod("clock.ini", 0600), 0);
  EXPECT_EQ(read_bytes("clock.ini"), held) << "the user's entries stay";
}

TEST_F(OpenFailure, AFileThatFailsToOpenIsNeverReplacedByARegistration) {
  for (const int error : {EACCES, EIO, ELOOP}) {
    SCOPED_TRACE(std::strerror(error));
    write_bytes("clock.ini", held);
    open_error = error;
    storage::SystemFiles files(faulty_calls());
    EXPECT_EQ(register_entry(files), 0) << "1: a list shown; 2: not told; 3: added";
    EXPECT_EQ(read_bytes("clock.ini"), held) << "the user's entries stay";
  }
}

}  // namespace
#endif
