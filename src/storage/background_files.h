// A file system whose begin_replace returns at once: the replace runs on a thread of its own,
// so that a large file's write, fsync and rename never hold the window up. One replace runs at
// a time, and every other call waits for it first.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "storage/file_system.h"

namespace storage {

class BackgroundFiles : public FileSystem {
 public:
  // Every call goes on to `files`, which must outlive this object.
  explicit BackgroundFiles(FileSystem& files) : files_(files) {}
  BackgroundFiles(const BackgroundFiles&) = delete;
  BackgroundFiles& operator=(const BackgroundFiles&) = delete;
  // A replace still under way is finished first: the program never ends in the middle of one.
  ~BackgroundFiles() override;

  bool is_ordinary_file(const std::filesystem::path& path) override;
  ReadResult read(const std::filesystem::path& path) override;
  WriteResult replace(const std::filesystem::path& path, std::string_view bytes) override;
  FileStamp stamp(const std::filesystem::path& path) override;

  void begin_replace(const std::filesystem::path& path, std::string bytes) override;
  bool replace_running() const override;
  FinishedReplace finish_replace() override;

 private:
  void wait();
  void write();

  FileSystem& files_;
  std::filesystem::path path_;  // of the replace under way, and its bytes
  std::string bytes_;
  std::thread writer_;
  std::atomic<bool> running_{false};
  FinishedReplace finished_;  // written by the writer, read after joining it
};

}  // namespace storage
