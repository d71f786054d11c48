// The one place where the program touches files. Everything above it works on whole files as
// bytes; a test can put a FileSystem of its own in, or make a single system call fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "storage/result.h"

namespace storage {

// What a look at a name tells without reading the file: enough to see that it changed. Two
// looks are the same when everything but the time of the look is.
struct FileStamp {
  enum class Kind { unknown, none, regular, other };
  Kind kind = Kind::unknown;  // unknown: this file system cannot tell; compare the bytes
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // the last change of the file's own record (mode, links)
  std::int64_t taken_ns = 0;    // when the look was taken, on the same clock as modified_ns

  bool same_file_as(const FileStamp& other) const {
    return kind == other.kind && size == other.size && device == other.device &&
           inode == other.inode && modified_ns == other.modified_ns &&
           changed_ns == other.changed_ns;
  }
};

// How a replace begun with begin_replace came out, and the file's stamp taken right after it.
struct FinishedReplace {
  WriteResult result;
  FileStamp stamp;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // An ordinary file: a regular file, not a directory (and on Windows not hidden or system).
  virtual bool is_ordinary_file(const std::filesystem::path& path) = 0;
  virtual ReadResult read(const std::filesystem::path& path) = 0;
  // Replaces the file as a whole: the old contents stay until the new ones are complete on
  // disk, so a failure or a crash leaves either the old file or the new one, never a mix.
  // A file that stands at the name but is not a regular one (a device, a FIFO, a folder), or a
  // link to one or to nothing, is never replaced: the replace fails and leaves it as it is. A
  // link to a regular file stays a link, and the file it leads to is replaced.
  virtual WriteResult replace(const std::filesystem::path& path, std::string_view bytes) = 0;
  // Follows links, as reading does.
  virtual FileStamp stamp(const std::filesystem::path&) { return {}; }

  // A replace that may go on while the caller does other work: finish_replace gives how it came
  // out. Every call made before that waits until it is done, so that the file system sees the
  // calls in the order they were made. Here it is done before begin_replace returns.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): a replace that goes on keeps the bytes
  virtual void begin_replace(const std::filesystem::path& path, std::string bytes) {
    const WriteResult result = replace(path, bytes);
    finished_ = {result, stamp(path)};
  }
  // Whether the replace begun last is still under way: finish_replace would wait for it.
  virtual bool replace_running() const { return false; }
  // Waits for the replace begun last and tells how it came out; once for each begin_replace.
  virtual FinishedReplace finish_replace() { return std::exchange(finished_, {}); }

 private:
  FinishedReplace finished_;
};

// The system calls SystemFiles makes: the file layer's own table (system_calls.h).
struct SystemCalls;

class SystemFiles : public FileSystem {
 public:
  SystemFiles();
  // Makes `calls` in place of the system's own, so that the file layer's tests can make one of
  // them fail; the table must outlive the object.
  explicit SystemFiles(const SystemCalls& calls) : calls_(&calls) {}
  bool is_ordinary_file(const std::filesystem::path& path) override;
  ReadResult read(const std::filesystem::path& path) override;
  WriteResult replace(const std::filesystem::path& path, std::string_view bytes) override;
  FileStamp stamp(const std::filesystem::path& path) override;

 private:
  const SystemCalls* calls_;
};

}  // namespace storage
