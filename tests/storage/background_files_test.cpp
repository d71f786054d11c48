// The file system that replaces a file on a thread of its own: the caller gets back at once,
// and nothing it does afterwards can overtake the replace.
#include "storage/background_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::TestFiles;

// The real files, each replace held at its start until the test lets it go.
struct GatedFiles : TestFiles {
  GatedFiles() : TestFiles(Backing::disk) {
    record = true;
    before_replace = [this](const std::filesystem::path&, std::string_view) {
      std::unique_lock<std::mutex> lock(mutex);
      ++waiting;
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
    };
  }
  void wait_for_replace() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return waiting > 0; });
  }
  void let_go() {
    const std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  bool open = false;
};

TEST(BackgroundFiles, TheCallerGoesOnWhileTheReplaceRunsAndWaitsForItAtTheNextCall) {
  TempFolder folder;
  testing_support::write_bytes("clock.ini", "old\r\n");
  GatedFiles gated;
  storage::BackgroundFiles files(gated);

  files.begin_replace("clock.ini", "new\r\n");
  gated.wait_for_replace();
  EXPECT_TRUE(files.replace_running());
  EXPECT_EQ(read_bytes("clock.ini"), "old\r\n") << "held at its start";
  gated.let_go();

  EXPECT_EQ(files.read("clock.ini").bytes, "new\r\n") << "a read comes after the replace";
  EXPECT_FALSE(files.replace_running());
  const storage::FinishedReplace finished = files.finish_replace();
  EXPECT_TRUE(finished.result);
  EXPECT_EQ(finished.stamp.kind, storage::FileStamp::Kind::regular);
  EXPECT_EQ(finished.stamp.size, 5u) << "the stamp is of the file just written";

  // A second replace waits for the first, and a plain replace for it.
  files.begin_replace("clock.ini", "second\r\n");
  EXPECT_TRUE(files.replace("clock.ini", "third\r\n"));
  EXPECT_TRUE(files.finish_replace().result);
  EXPECT_EQ(gated.written, (std::vector<std::string>{"new\r\n", "second\r\n", "third\r\n"}));
  EXPECT_EQ(read_bytes("clock.ini"), "third\r\n");
}

TEST(BackgroundFiles, AFailureComesBackWithItsCause) {
  TempFolder folder;
  TestFiles refusing(TestFiles::Backing::disk);
  refusing.refuse_writes = ENOSPC;
  storage::BackgroundFiles files(refusing);
  files.begin_replace("clock.ini", "new\r\n");
  const storage::FinishedReplace finished = files.finish_replace();
  EXPECT_FALSE(finished.result);
  EXPECT_EQ(finished.result.error, ENOSPC);
}

TEST(BackgroundFiles, EndingWhileAReplaceRunsFinishesItFirst) {
  TempFolder folder;
  GatedFiles gated;
  std::thread opener;
  {
    storage::BackgroundFiles files(gated);
    files.begin_replace("clock.ini", "new\r\n");
    opener = std::thread([&gated] {
      gated.wait_for_replace();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gated.let_go();
    });
  }
  EXPECT_EQ(read_bytes("clock.ini"), "new\r\n");
  opener.join();
}

}  // namespace
