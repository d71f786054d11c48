// The one FileSystem of the tests: files kept in memory, or the real files behind it, with every
// fault a test needs switched on by a field (reads that fail, replacements that are refused, a
// file that vanishes once written) and hooks around each replacement to record or interfere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "storage/system_calls.h"
#include "storage/watched_file.h"

namespace testing_support {

class TestFiles : public storage::FileSystem {
 public:
  TestFiles(const TestFiles&) = delete;
  TestFiles& operator=(const TestFiles&) = delete;
  enum class Backing {
    memory,  // files kept in `files`, by the name they are asked for
    disk,    // the real files, through the program's own file layer
  };
  explicit TestFiles(Backing backing = Backing::memory) {
    if (backing == Backing::disk) disk_ = &system_files_;
  }
  // The real files, through system calls of the test's own (storage/system_calls.h).
  explicit TestFiles(const storage::SystemCalls& calls) : system_files_(calls) {
    disk_ = &system_files_;
  }

  bool is_ordinary_file(const std::filesystem::path& path) override {
    return disk_ ? disk_->is_ordinary_file(path) : files.count(path) != 0;
  }

  // In memory no stamp is kept: whoever watches a file compares its bytes.
  storage::FileStamp stamp(const std::filesystem::path& path) override {
    storage::FileStamp stamp = disk_ ? disk_->stamp(path) : storage::FileStamp{};
    stamp.taken_ns += later_ns;
    return stamp;
  }
  // Lets an edit settle without waiting for it: every later look is taken that much later.
  void let_settle() { later_ns += storage::WatchedFile::settle_ns; }

  storage::ReadResult read(const std::filesystem::path& path) override {
    ++reads;
    if (vanished_) return {*vanished_, {}};
    if (refuse_reads || unreadable.count(path) != 0) return {storage::ReadStatus::failed, {}};
    if (disk_) return disk_->read(path);
    const auto found = files.find(path);
    if (found == files.end()) return {storage::ReadStatus::absent, {}};
    return {storage::ReadStatus::ok, found->second};
  }

  storage::WriteResult replace(const std::filesystem::path& path, std::string_view bytes) override {
    return replace_checked(path, bytes, nullptr);
  }
  storage::WriteResult replace_if(const std::filesystem::path& path, std::string_view bytes,
                                  const Expected& expected) override {
    return replace_checked(path, bytes, &expected);
  }

  // Faults.
  bool refuse_reads = false;                   // every read fails, as on a damaged disk
  std::set<std::filesystem::path> unreadable;  // reads of these names fail
  int refuse_writes = 0;                       // errno every replacement fails with; 0: none
  // Once a replacement has succeeded, every later read gives this status (absent: the file
  // is also removed), as when the file is taken away or its disk fails right after a save.
  std::optional<storage::ReadStatus> vanish_after_write;

  // Hooks around each replacement; before_replace also sees refused ones.
  std::function<void(const std::filesystem::path&, std::string_view bytes)> before_replace;
  std::function<void(const std::filesystem::path&)> after_replace;

  std::int64_t later_ns = 0;  // added to the time of every look
  long reads = 0, writes = 0;
  bool record = false;               // keep the bytes of each replacement in `written`
  std::vector<std::string> written;  // ... in the order asked, refused ones too
  std::map<std::filesystem::path, std::string> files;  // the files in memory

 private:
  // A replace as the real file layer makes it; in memory, what it replaces is checked after
  // before_replace, which may edit the file as someone else would during the save.
  storage::WriteResult replace_checked(const std::filesystem::path& path, std::string_view bytes,
                                       const Expected* expected) {
    ++writes;
    if (record) written.emplace_back(bytes);
    if (before_replace) before_replace(path, bytes);
    if (refuse_writes != 0) return storage::WriteResult::failure(refuse_writes, "open");
    if (expected && !disk_ && !(*expected)(read_memory(path))) {
      return storage::WriteResult::changed_elsewhere();
    }
    if (disk_) {
      storage::WriteResult result =
          expected ? disk_->replace_if(path, bytes, *expected) : disk_->replace(path, bytes);
      if (!result) return result;
    } else {
      files[path] = std::string(bytes);
    }
    if (vanish_after_write) {
      vanished_ = vanish_after_write;
      if (*vanished_ == storage::ReadStatus::absent) {
        std::error_code ignored;
        if (disk_) std::filesystem::remove(path, ignored);
        files.erase(path);
      }
    }
    if (after_replace) after_replace(path);
    return storage::WriteResult::success();
  }

  storage::ReadResult read_memory(const std::filesystem::path& path) const {
    const auto found = files.find(path);
    if (found == files.end()) return {storage::ReadStatus::absent, {}};
    return {storage::ReadStatus::ok, found->second};
  }

  storage::SystemFiles system_files_;
  storage::FileSystem* disk_ = nullptr;
  std::optional<storage::ReadStatus> vanished_;
};

// A record of clock.ini of its own, fresh at each call, for a test that reads or writes the file
// beside the program: what the program knows of the file is left alone.
inline storage::WatchedFile& own_record() {
  static storage::WatchedFile record(storage::clock_file_name);
  record = storage::WatchedFile(storage::clock_file_name);
  return record;
}

}  // namespace testing_support
