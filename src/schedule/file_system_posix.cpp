#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "schedule/file_system.h"

namespace schedule {
namespace {

int sys_open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
long sys_write(int fd, const void* data, unsigned long size) { return ::write(fd, data, size); }
int sys_fchmod(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }

const SystemCalls real_calls = {sys_open, sys_write, ::fsync, ::close, ::rename, ::unlink,
                                sys_fchmod};

mode_t default_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Makes a directory entry durable; a failure here loses no data, so it is not reported.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

const SystemCalls& real_system_calls() { return real_calls; }

bool SystemFiles::is_ordinary_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ReadResult SystemFiles::read(const std::filesystem::path& path) {
  ReadResult result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.status = errno == ENOENT ? ReadStatus::absent : ReadStatus::failed;
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    result.bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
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

WriteResult SystemFiles::replace(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = folder_of(path);
  std::string temp_name(".");
  temp_name.append(path.filename().string());
  temp_name.append(".new-").append(std::to_string(::getpid()));
  temp_name.append("-").append(std::to_string(counter++));
  const std::filesystem::path temp = folder / temp_name;

  struct stat old {};
  const mode_t mode =
      ::stat(path.c_str(), &old) == 0 ? static_cast<mode_t>(old.st_mode & 07777)
                                      : default_file_mode();

  const int fd = calls_.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return WriteResult::failure(errno, "open");

  auto fail = [&](const char* call) {
    const int err = errno;
    calls_.close(fd);
    calls_.unlink(temp.c_str());
    return WriteResult::failure(err, call);
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    const long wrote = calls_.write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    if (wrote == 0) {
      errno = ENOSPC;
      return fail("write");
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (calls_.fchmod(fd, mode) != 0) return fail("fchmod");
  if (calls_.fsync(fd) != 0) return fail("fsync");
  if (calls_.close(fd) != 0) {
    const int err = errno;
    calls_.unlink(temp.c_str());
    return WriteResult::failure(err, "close");
  }
  if (calls_.rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    calls_.unlink(temp.c_str());
    return WriteResult::failure(err, "rename");
  }
  sync_folder(folder);
  return WriteResult::success();
}

}  // namespace schedule
