// A process killed in the middle of saving clock.ini: a child saves two plans in turn for ever
// and is killed with SIGKILL, at each system call of a save in turn and at random points. The
// file must always hold one of the two plans whole, and the new plan exactly once the rename has
// been made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "robustness/save_plans.h"
#include "storage/schedule_files.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;

struct Child {
  pid_t pid = -1;
  int notices = -1;  // read end of the child's notices, one byte per system call
};

Child spawn_saver(const std::vector<std::string>& args, bool notify) {
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (notify) {
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);  // dup2 clears close-on-exec
  }
  std::vector<std::string> all = {PORONE_SAVE_LOOP, notify ? "3" : "-1"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, PORONE_SAVE_LOOP, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (notify) {
    ::close(pipe_fds[1]);
    child.notices = pipe_fds[0];
  }
  return child;
}

// Waits for the child and says whether SIGKILL ended it.
bool killed(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int remove_stray_files() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().filename() != "clock.ini") {
      fs::remove(entry.path());
      ++count;
    }
  }
  return count;
}

int count_temporaries() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(".")) {
    count += entry.path().filename().string().rfind(".clock.ini.new-", 0) == 0;
  }
  return count;
}

class Kills : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto plans = robustness::save_plans();
    old_ = storage::format_clock_lines(plans[0]);
    new_ = storage::format_clock_lines(plans[1]);
  }
  // The content that save number `n` writes (0: what the test put there first).
  const std::string& content_of(long n) const { return n % 2 ? new_ : old_; }

  TempFolder folder_;
  std::string old_, new_;
};

// The child dies at every system call of its first three saves, once just before making it and
// once just after it returned. It notes where it died in a file of its own.
TEST_F(Kills, AtEverySystemCallOfASave) {
  constexpr int calls_per_save_at_most = 10;
  int kills = 0, renames_seen = 0;
  for (long at = 1; at <= 3 * calls_per_save_at_most; ++at) {
    for (const char* phase : {"before", "after"}) {
      SCOPED_TRACE("call " + std::to_string(at) + ", " + phase);
      write_bytes("clock.ini", old_);
      const Child child = spawn_saver({std::to_string(at), phase}, false);
      ASSERT_TRUE(killed(child.pid));
      ++kills;
      // "<call> <save number>", written by the child just before it killed itself.
      std::string call;
      long save = 0;
      std::istringstream(read_bytes("dying")) >> call >> save;
      ASSERT_FALSE(call.empty());
      // The new file takes the name in the rename, or in the exchange that puts it in the old
      // one's place; the old file, taken out to the temporary name, is unlinked after it, and
      // the folder is flushed last.
      const bool after = std::string(phase) == "after";
      const bool renamed = ((call == "rename" || call == "exchange") && after) ||
                           call == "unlink" || call.rfind("folder") != std::string::npos;
      renames_seen += renamed;
      EXPECT_EQ(read_bytes("clock.ini") == content_of(renamed ? save : save - 1), true)
          << "died at " << call << " of save " << save;
      remove_stray_files();
    }
  }
  EXPECT_GE(renames_seen, 3) << "each of the three saves was cut just after its rename";
  std::cout << "[ kills    ] at every system call: " << kills << " kills survived\n";
}

TEST_F(Kills, AtRandomPointsOfRepeatedSaves) {
  constexpr int kills = 240;
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> calls_before_kill(1, 40);  // about the first six saves
  std::uniform_int_distribution<int> extra_us(0, 400);
  int saw_old = 0, saw_new = 0, strays = 0;
  write_bytes("clock.ini", old_);
  for (int i = 0; i < kills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    const Child child = spawn_saver({}, true);
    const int target = calls_before_kill(random);
    char buffer[64];
    int seen = 0;
    while (seen < target) {
      const ssize_t got = ::read(child.notices, buffer, sizeof buffer);
      if (got <= 0) break;
      seen += static_cast<int>(got);
    }
    // A little further on, so that the kill falls inside a call as often as between two.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(extra_us(random));
    while (std::chrono::steady_clock::now() < until) {
    }
    ::kill(child.pid, SIGKILL);
    ::close(child.notices);
    ASSERT_TRUE(killed(child.pid));
    const std::string now = read_bytes("clock.ini");
    ASSERT_TRUE(now == old_ || now == new_)
        << "clock.ini holds " << now.size() << " bytes of neither plan";
    (now == old_ ? saw_old : saw_new)++;
    // What a killed save left is cleared by the next save, the next child's first.
    strays = std::max(strays, count_temporaries());
  }
  EXPECT_GT(saw_old, 0);
  EXPECT_GT(saw_new, 0);
  EXPECT_LE(strays, 1) << "temporaries of killed saves pile up";
  storage::SystemFiles files;
  ASSERT_TRUE(
      storage::save_list(files, testing_support::own_record(), robustness::save_plans()[0]));
  EXPECT_EQ(count_temporaries(), 0) << "a save clears what killed saves left behind";
  std::cout << "[ kills    ] at random points: " << kills << " kills survived (old plan " << saw_old
            << ", new plan " << saw_new << "); most temporary files at once: " << strays << "\n";
}

}  // namespace
