// Files kept in memory: a FileSystem for runs that write clock.ini thousands of times, where the
// disk would only add waiting. A write can be made to fail, and a file can vanish after it was
// written, to show what the program does then.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "schedule/file_system.h"

namespace robustness {

class MemoryFiles : public schedule::FileSystem {
 public:
  bool is_ordinary_file(const std::filesystem::path& path) override {
    return files.count(path.string()) != 0;
  }
  schedule::ReadResult read(const std::filesystem::path& path) override {
    ++reads;
    const auto found = files.find(path.string());
    if (found == files.end()) return {schedule::ReadStatus::absent, {}};
    return {schedule::ReadStatus::ok, found->second};
  }
  schedule::WriteResult replace(const std::filesystem::path& path,
                                std::string_view bytes) override {
    ++writes;
    if (fail_with != 0) return schedule::WriteResult::failure(fail_with, "write");
    files[path.string()] = std::string(bytes);
    if (after_replace) after_replace(path.string());
    return schedule::WriteResult::success();
  }

  std::map<std::string, std::string> files;  // by bare name
  int fail_with = 0;                         // errno that every replace fails with; 0: none
  std::function<void(const std::string&)> after_replace;
  long reads = 0, writes = 0;
};

}  // namespace robustness
