// A file system whose time stamps move in whole steps (two seconds on FAT): an edit of the same
// size made within the step of the last write or look leaves the stamp exactly as it was, and
// must still be seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "storage/watched_file.h"
#include "support/case_name.h"
#include "support/test_files.h"

namespace {

using storage::WatchedFile;
using testing_support::PrintTo;

constexpr std::int64_t ms = 1'000'000;
// The one time stamp the file ever has.
constexpr std::int64_t written_ns = 1'798'000'000'000 * ms;

// Files in memory whose stamp is that of a file system with a coarse clock: it tells the size,
// but the time of every write is the same step. The test sets when each look is taken.
class CoarseStamps : public testing_support::TestFiles {
 public:
  storage::FileStamp stamp(const std::filesystem::path& path) override {
    storage::FileStamp stamp;
    stamp.taken_ns = now_ns;
    const auto found = files.find(path);
    if (found == files.end()) {
      stamp.kind = storage::FileStamp::Kind::none;
      return stamp;
    }
    stamp.kind = storage::FileStamp::Kind::regular;
    stamp.size = found->second.size();
    stamp.device = 1;
    stamp.inode = 7;
    stamp.modified_ns = written_ns;
    stamp.changed_ns = written_ns;  // no separate time of the record's change
    return stamp;
  }
  std::int64_t now_ns = written_ns;
};

const std::string before = "7:30,,,,,,,,\x96\x88\r\n";
const std::string edited = "8:30,,,,,,,,\x96\x88\r\n";  // the same size

struct Step {
  const char* name;
  // What the program did last before the edit, and when; then when the next look comes.
  std::function<void(CoarseStamps&, WatchedFile&)> before_edit;
  std::int64_t look_ms;
};

const Step steps[] = {
    {"an edit just after the file was read",
     [](CoarseStamps& files, WatchedFile& file) {
       files.now_ns = written_ns + 500 * ms;
       file.load(files);
     },
     1'500},
    {"an edit just after the program's own write",
     [](CoarseStamps& files, WatchedFile& file) {
       files.now_ns = written_ns + 200 * ms;
       ASSERT_TRUE(file.replace(files, before));
     },
     3'000},
    {"an edit after a look that found nothing, looked at once the step is over",
     [](CoarseStamps& files, WatchedFile& file) {
       files.now_ns = written_ns + 100 * ms;
       file.load(files);
       files.now_ns = written_ns + 1'000 * ms;
       ASSERT_FALSE(file.look(files).changed);
     },
     2'500},
};

class CoarseStamp : public ::testing::TestWithParam<Step> {};

TEST_P(CoarseStamp, ASameSizeEditThatKeepsTheStampIsSeen) {
  CoarseStamps files;
  files.files[storage::clock_file_name] = before;
  WatchedFile file(storage::clock_file_name);
  GetParam().before_edit(files, file);
  const storage::FileStamp unedited = files.stamp(storage::clock_file_name);
  files.files[storage::clock_file_name] = edited;
  files.now_ns = written_ns + GetParam().look_ms * ms;
  ASSERT_TRUE(files.stamp(storage::clock_file_name).same_file_as(unedited))
      << "the edit leaves no trace in the stamp";
  const WatchedFile::Look look = file.look(files);
  EXPECT_TRUE(look.changed);
  EXPECT_TRUE(file.holds(edited)) << "the edit is what is known now";
}
INSTANTIATE_TEST_SUITE_P(, CoarseStamp, ::testing::ValuesIn(steps), testing_support::RowName{});

}  // namespace
