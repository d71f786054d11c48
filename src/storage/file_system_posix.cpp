#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "storage/file_replace.h"
#include "storage/file_system.h"
#include "storage/system_calls.h"

namespace storage {
namespace {

int sys_open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
long sys_write(int fd, const void* data, unsigned long size) { return ::write(fd, data, size); }
int sys_fchmod(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }
int sys_exchange(const char* a, const char* b) {
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}
int sys_rename_new(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  // A file system without it: a second name made where none stands, then the first one dropped.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

const SystemCalls real_calls = {sys_open,     sys_write,      ::fsync,    ::close,
                                ::rename,     ::unlink,       sys_fchmod, ::access,
                                sys_exchange, sys_rename_new, sys_open};

mode_t default_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Makes a directory entry durable; a failure here loses no data, so it is not reported.
void sync_folder(const std::filesystem::path& folder, const SystemCalls& calls) {
  const int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  calls.fsync(fd);
  calls.close(fd);
}

// The temporary files of this name are ".<name>.new-<pid>-<count>".
std::string temporary_prefix(const std::filesystem::path& path) {
  std::string prefix(".");
  prefix.append(path.filename().string()).append(".new-");
  return prefix;
}

// A save that was killed half-way leaves its temporary file behind; the next save removes the
// ones whose process is gone. The old file itself was never touched by such a save.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& prefix,
                              const SystemCalls& calls) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    // The process id is the digits before the first dash. Any name may stand in the folder: one
    // whose number is no process id is not a save's.
    const std::size_t dash = rest.find('-');
    pid_t pid = 0;
    const auto [end, bad] =
        std::from_chars(rest.data(), rest.data() + std::min(dash, rest.size()), pid);
    if (dash == std::string::npos || bad != std::errc() || end != rest.data() + dash || pid <= 0 ||
        pid == ::getpid()) {
      continue;
    }
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
      calls.unlink(entry.path().c_str());
    }
  }
}

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// What stands at the name decides whether it may be replaced: nothing, a regular file, or a
// link to a regular file. Returns the error to refuse with, or 0.
int refusal(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  // A link is judged by what it leads to; dangling (ENOENT) or a loop (ELOOP) is refused.
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

}  // namespace

const SystemCalls& real_system_calls() { return real_calls; }

void give_back_memory() { ::malloc_trim(0); }

SystemFiles::SystemFiles() : calls_(&real_calls) {}

FileStamp SystemFiles::stamp(const std::filesystem::path& name) {
  const std::filesystem::path path = folder_ / name;
  FileStamp result;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  result.taken_ns = nanoseconds(now);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    result.kind =
        errno == ENOENT || errno == ENOTDIR ? FileStamp::Kind::none : FileStamp::Kind::other;
    return result;
  }
  result.kind = S_ISREG(st.st_mode) ? FileStamp::Kind::regular : FileStamp::Kind::other;
  result.size = static_cast<std::uint64_t>(st.st_size);
  result.device = static_cast<std::uint64_t>(st.st_dev);
  result.inode = static_cast<std::uint64_t>(st.st_ino);
  result.modified_ns = nanoseconds(st.st_mtim);
  result.changed_ns = nanoseconds(st.st_ctim);
  return result;
}

bool SystemFiles::is_ordinary_file(const std::filesystem::path& name) {
  return SystemFiles::stamp(name).kind == FileStamp::Kind::regular;
}

ReadResult SystemFiles::read(const std::filesystem::path& name) {
  const std::filesystem::path path = folder_ / name;
  ReadResult result;
  // O_NONBLOCK so that a FIFO of that name cannot hang the reader; a regular file ignores it.
  const int fd = calls_->open_to_read(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    result.status = errno == ENOENT || errno == ENOTDIR ? ReadStatus::absent : ReadStatus::failed;
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.status = ReadStatus::failed;
    ::close(fd);
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    // A directory or a device in the file's place is not the file: it counts as absent.
    ::close(fd);
    return result;
  }
  result.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      result.bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      result.status = ReadStatus::ok;
      break;
    } else if (errno != EINTR) {
      result.status = ReadStatus::failed;
      result.bytes.clear();
      break;
    }
  }
  ::close(fd);
  return result;
}

WriteResult SystemFiles::replace_checked(const std::filesystem::path& given, std::string_view bytes,
                                         const Expected* expected) {
  const std::filesystem::path path = folder_ / given;
  if (const int refused = refusal(path)) return WriteResult::failure(refused, "kind");
  // A link stays a link: the file it leads to is the one replaced, in that file's own folder.
  std::filesystem::path replaced = path;
  std::error_code error;
  if (std::filesystem::is_symlink(path, error)) {
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    if (!error) replaced = target;
  }
  const std::filesystem::path folder =
      replaced.has_parent_path() ? replaced.parent_path() : std::filesystem::path(".");

  struct stat old {};
  const bool had_old = ::stat(replaced.c_str(), &old) == 0;
  const mode_t mode = had_old ? static_cast<mode_t>(old.st_mode & 07777) : default_file_mode();
  if (had_old && S_ISREG(old.st_mode) && calls_->access(replaced.c_str(), W_OK) != 0) {
    return WriteResult::failure(errno, "access");
  }
  const std::string prefix = temporary_prefix(replaced);
  remove_stale_temporaries(folder, prefix, *calls_);

  // The temporary file starts private (0600) and gets its final mode only once it is whole.
  std::string temp;
  const int fd = file_replace::open_temporary(
      *calls_, (folder / prefix).string() + std::to_string(::getpid()) + "-",
      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600, temp);
  if (fd < 0) return WriteResult::failure(errno, "open");

  if (had_old && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // Only a privileged caller may give the file back to its owner; without that right the
    // new file belongs to the caller, as any newly written file would.
    [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
  }
  WriteResult result =
      file_replace::finish(*calls_, fd, temp.c_str(), replaced.c_str(), mode, bytes, expected,
                           [this](const char* name) { return read(name); });
  if (result) sync_folder(folder, *calls_);
  return result;
}

}  // namespace storage
