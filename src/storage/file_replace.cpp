#include "storage/file_replace.h"

#include <errno.h>

#include <atomic>
#include <string>

#include "storage/file_system.h"

namespace storage::file_replace {
namespace {

WriteResult removing(const SystemCalls& calls, const char* temp, WriteResult result) {
  calls.unlink(temp);
  return result;
}

WriteResult failed(const SystemCalls& calls, const char* temp, const char* call) {
  const int err = errno;
  return removing(calls, temp, WriteResult::failure(err, call));
}

// Someone else's file, found at the temporary name, is moved beside the target to a name of its
// own that no save removes; the result says where it is.
WriteResult keeping(const SystemCalls& calls, const char* temp, const char* target,
                    WriteResult result) {
  for (int n = 1; n < 100; ++n) {
    const std::string name = std::string(target) + ".kept-" + std::to_string(n);
    if (calls.rename_new(temp, name.c_str()) == 0) {
      result.kept = name;
      return result;
    }
    if (errno != EEXIST) break;
  }
  result.kept = temp;
  return result;
}

// The whole temporary file `temp`, holding `bytes`, takes the place of `target` where
// `expected` accepts what it replaces.
WriteResult swap_in(const SystemCalls& calls, const char* temp, const char* target,
                    std::string_view bytes, const FileSystem::Expected& expected,
                    const std::function<ReadResult(const char*)>& read) {
  // A look just before: an edit made while the new file was being written is refused without
  // the target ever being touched.
  const ReadResult before = read(target);
  if (!expected(before)) return removing(calls, temp, WriteResult::changed_elsewhere());
  if (before.status == ReadStatus::absent) {
    // Nothing stood at the name: the new file takes it only while it is still free.
    if (calls.rename_new(temp, target) == 0) return WriteResult::success();
    if (errno != EEXIST) return failed(calls, temp, "rename");
    // A file made meanwhile is an edit; what still reads as no file (a folder) is in the way.
    if (expected(read(target))) return failed(calls, temp, "rename");
    return removing(calls, temp, WriteResult::changed_elsewhere());
  }
  if (calls.exchange(temp, target) != 0) {
    // Removed since the look: that is an edit too.
    if (errno == ENOENT) return removing(calls, temp, WriteResult::changed_elsewhere());
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return failed(calls, temp, "exchange");
    }
    // A file system that cannot exchange: the look above is the check.
    if (calls.rename(temp, target) == 0) return WriteResult::success();
    const int err = errno;
    // A rename that a writer of the name came between (Windows moves the old file away first)
    // is that writer's edit, not a failure of the disk.
    if (!expected(read(target))) return removing(calls, temp, WriteResult::changed_elsewhere());
    return removing(calls, temp, WriteResult::failure(err, "rename"));
  }
  // The file taken out now stands at the temporary name, where no one else looks: it is checked
  // there, so that an edit made up to the exchange is seen.
  if (expected(read(temp))) return removing(calls, temp, WriteResult::success());
  // It is someone's save: it goes back to its name.
  if (calls.exchange(temp, target) != 0) {
    const int err = errno;
    return keeping(calls, temp, target, WriteResult::failure(err, "exchange back"));
  }
  // The temporary name holds the new file again, unless someone saved at the name meanwhile:
  // then their file is what came back, and it is kept, never removed.
  const ReadResult back = read(temp);
  if (back.status == ReadStatus::ok && back.bytes == bytes) {
    return removing(calls, temp, WriteResult::changed_elsewhere());
  }
  return keeping(calls, temp, target, WriteResult::changed_elsewhere());
}

}  // namespace

int open_temporary(const SystemCalls& calls, const std::string& stem, int flags, int mode,
                   std::string& temp) {
  static std::atomic<unsigned> counter{0};
  // A name left behind by a crashed run of a process with the same id is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = stem + std::to_string(counter++);
    const int fd = calls.open(temp.c_str(), flags, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

WriteResult finish(const SystemCalls& calls, int fd, const char* temp, const char* target,
                   unsigned mode, std::string_view bytes, const FileSystem::Expected* expected,
                   const std::function<ReadResult(const char*)>& read) {
  auto fail = [&](const char* call) {
    const int err = errno;
    calls.close(fd);
    return removing(calls, temp, WriteResult::failure(err, call));
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    const long wrote = calls.write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return fail("write");
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (calls.fchmod(fd, mode) != 0) return fail("fchmod");
  if (calls.fsync(fd) != 0) return fail("fsync");
  if (calls.close(fd) != 0) return failed(calls, temp, "close");
  if (expected) return swap_in(calls, temp, target, bytes, *expected, read);
  if (calls.rename(temp, target) != 0) return failed(calls, temp, "rename");
  return WriteResult::success();
}

}  // namespace storage::file_replace
