// The one place where the program touches files. Everything above it works on whole files as
// bytes; a test can put a FileSystem of its own in, or make a single system call fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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
  // What a replace may take the place of: asked of what stands at the name (its bytes, or
  // absent) as it goes.
  using Expected = std::function<bool(const ReadResult& replaced)>;
  // Replaces the file as replace does, but only what `expected` accepts: a file that holds
  // anything else stays as it is, and the replace fails with changed_elsewhere. The check is
  // made on the very file replaced, after the fact, where the file system allows it (see
  // file_replace.h), and as close to the replace as it can be where it does not.
  virtual WriteResult replace_if(const std::filesystem::path& path, std::string_view bytes,
                                 const Expected& expected) = 0;
  // Follows links, as reading does.
  virtual FileStamp stamp(const std::filesystem::path&) { return {}; }
};

// Hands the memory freed after a save of a large file back to the system: the C library keeps
// the heap of the whole-file copies otherwise, and the program would stay that much larger for
// the rest of its run.
void give_back_memory();

// The system calls SystemFiles makes: the file layer's own table (system_calls.h).
struct SystemCalls;

class SystemFiles : public FileSystem {
 public:
  SystemFiles();
  // Makes `calls` in place of the system's own, so that the file layer's tests can make one of
  // them fail; the table must outlive the object.
  explicit SystemFiles(const SystemCalls& calls) : calls_(&calls) {}
  // Names that are not full paths are taken in `folder`, wherever the current directory moves
  // later (an open dialog may move it while it browses); without one, in the current directory.
  explicit SystemFiles(std::filesystem::path folder) : SystemFiles() {
    folder_ = std::move(folder);
  }
  bool is_ordinary_file(const std::filesystem::path& name) override;
  ReadResult read(const std::filesystem::path& name) override;
  // Both platforms replace through replace_checked, with or without the check.
  WriteResult replace(const std::filesystem::path& path, std::string_view bytes) override {
    return replace_checked(path, bytes, nullptr);
  }
  WriteResult replace_if(const std::filesystem::path& path, std::string_view bytes,
                         const Expected& expected) override {
    return replace_checked(path, bytes, &expected);
  }
  FileStamp stamp(const std::filesystem::path& name) override;

 private:
  WriteResult replace_checked(const std::filesystem::path& given, std::string_view bytes,
                              const Expected* expected);

  const SystemCalls* calls_;
  std::filesystem::path folder_;
};

}  // namespace storage
