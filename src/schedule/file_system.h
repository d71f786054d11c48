// The one place where the program touches files. Everything above it works on whole files as
// bytes; a test can put a FileSystem of its own in, or make a single system call fail.
#pragma once

#include <filesystem>
#include <string_view>

#include "schedule/result.h"

namespace schedule {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // An ordinary file: a regular file, not a directory (and on Windows not hidden or system).
  virtual bool is_ordinary_file(const std::filesystem::path& path) = 0;
  virtual ReadResult read(const std::filesystem::path& path) = 0;
  // Replaces the file as a whole: the old contents stay until the new ones are complete on
  // disk, so a failure or a crash leaves either the old file or the new one, never a mix.
  virtual WriteResult replace(const std::filesystem::path& path, std::string_view bytes) = 0;
};

// The system calls that SystemFiles makes, so that a test can make any one of them fail
// (ENOSPC on write, say) even when it runs as root.
struct SystemCalls {
  int (*open)(const char* path, int flags, int mode);
  long (*write)(int fd, const void* data, unsigned long size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*fchmod)(int fd, unsigned mode);
  // Whether the caller may write the existing file (W_OK): a file marked read-only is refused,
  // as writing it in place would be, although the folder would let it be replaced.
  int (*access)(const char* path, int mode);
};

const SystemCalls& real_system_calls();

class SystemFiles : public FileSystem {
 public:
  explicit SystemFiles(const SystemCalls& calls = real_system_calls()) : calls_(calls) {}
  bool is_ordinary_file(const std::filesystem::path& path) override;
  ReadResult read(const std::filesystem::path& path) override;
  WriteResult replace(const std::filesystem::path& path, std::string_view bytes) override;

 private:
  SystemCalls calls_;  // a copy, so that a caller's table may be a temporary
};

}  // namespace schedule
