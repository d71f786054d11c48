// The child of the kill test: saves two plans into clock.ini of the current folder in turn, for
// ever, through the program's own save_list, until it is killed.
//
// Usage: porone_save_loop NOTIFY_FD [DIE_AT [before|after]]
//   NOTIFY_FD  a byte is written to it after every system call of the file layer, so that the
//              parent can choose a point to kill at; -1 for none
//   DIE_AT     the child kills itself with SIGKILL at that system call (counted from 1), just
//              before making it or just after it returned, having first written the call's name
//              and the number of its save (from 1) to the file "dying"
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "robustness/save_plans.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "storage/system_calls.h"

namespace {

int notify_fd = -1;
long die_at = 0;
bool die_before = true;
long calls = 0;
unsigned long current_save = 0;

void die(const char* call) {
  const std::string note = std::string(call) + " " + std::to_string(current_save) + "\n";
  const int fd = ::open("dying", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t ignored = ::write(fd, note.data(), note.size());
    ::close(fd);
  }
  ::raise(SIGKILL);
}

void before_call(const char* call) {
  ++calls;
  if (calls == die_at && die_before) die(call);
}
void after_call(const char* call) {
  if (calls == die_at && !die_before) die(call);
  if (notify_fd >= 0) {
    const int saved = errno;
    const char byte = 'c';
    [[maybe_unused]] const ssize_t ignored = ::write(notify_fd, &byte, 1);
    errno = saved;
  }
}

template <typename F>
auto around(const char* call, F f) {
  before_call(call);
  auto result = f();
  after_call(call);
  return result;
}

// The folder, opened to flush its entries after the rename, is told apart from the new file.
int folder_fd = -1;
int c_open(const char* p, int f, int m) {
  if (f & O_DIRECTORY) {
    return folder_fd = around("open-folder", [&] { return ::open(p, f, m); });
  }
  return around("open", [&] { return ::open(p, f, m); });
}
long c_write(int fd, const void* d, unsigned long n) {
  return around("write", [&] { return static_cast<long>(::write(fd, d, n)); });
}
int c_fsync(int fd) {
  return around(fd == folder_fd ? "fsync-folder" : "fsync", [&] { return ::fsync(fd); });
}
int c_close(int fd) {
  const bool folder = fd == folder_fd;
  if (folder) folder_fd = -1;
  return around(folder ? "close-folder" : "close", [&] { return ::close(fd); });
}
int c_rename(const char* a, const char* b) {
  return around("rename", [&] { return ::rename(a, b); });
}
int c_unlink(const char* p) {
  return around("unlink", [&] { return ::unlink(p); });
}
int c_fchmod(int fd, unsigned m) {
  return around("fchmod", [&] { return ::fchmod(fd, static_cast<mode_t>(m)); });
}

int c_exchange(const char* a, const char* b) {
  return around("exchange", [&] { return storage::real_system_calls().exchange(a, b); });
}
int c_rename_new(const char* a, const char* b) {
  return around("rename_new", [&] { return storage::real_system_calls().rename_new(a, b); });
}

const storage::SystemCalls counted = {c_open,
                                      c_write,
                                      c_fsync,
                                      c_close,
                                      c_rename,
                                      c_unlink,
                                      c_fchmod,
                                      ::access,
                                      c_exchange,
                                      c_rename_new,
                                      storage::real_system_calls().open_to_read};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  notify_fd = std::atoi(argv[1]);
  if (argc > 2) die_at = std::atol(argv[2]);
  if (argc > 3) die_before = std::strcmp(argv[3], "after") != 0;
  const auto plans = robustness::save_plans();
  storage::SystemFiles files(counted);
  // Known to the saver, as the program knows it: every save checks what it replaces.
  storage::WatchedFile clock_file(storage::clock_file_name);
  clock_file.load(files);
  for (current_save = 1;; ++current_save) {
    if (!storage::save_list(files, clock_file, plans[current_save % 2])) return 1;
  }
}
