#include "storage/file_replace.h"

#include <errno.h>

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

// The whole temporary file `temp` takes the place of `target` where `expected` accepts what it
// replaces.
WriteResult swap_in(const SystemCalls& calls, const char* temp, const char* target,
                    const FileSystem::Expected& expected,
                    const std::function<ReadResult(const char*)>& read) {
  if (calls.exchange(temp, target) == 0) {
    // The file taken out now stands at the temporary name: it is checked there, where no one
    // else looks, so that an edit made up to the exchange is seen.
    if (expected(read(temp))) return removing(calls, temp, WriteResult::success());
    if (calls.exchange(temp, target) != 0) {
      // Their file stays at the temporary name rather than be lost.
      return WriteResult::failure(errno, "exchange back");
    }
    return removing(calls, temp, WriteResult::changed_elsewhere());
  }
  if (errno == ENOENT) {
    // Nothing stood at the name: the new file takes it only while it is still free.
    if (!expected(ReadResult{ReadStatus::absent, {}})) {
      return removing(calls, temp, WriteResult::changed_elsewhere());
    }
    if (calls.rename_new(temp, target) == 0) return WriteResult::success();
    if (errno == EEXIST) return removing(calls, temp, WriteResult::changed_elsewhere());
    return failed(calls, temp, "rename");
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return failed(calls, temp, "exchange");
  }
  // A file system that cannot exchange: the check comes as close to the rename as it can.
  if (!expected(read(target))) return removing(calls, temp, WriteResult::changed_elsewhere());
  if (calls.rename(temp, target) != 0) return failed(calls, temp, "rename");
  return WriteResult::success();
}

}  // namespace

WriteResult finish(const SystemCalls& calls, int fd, const char* temp, const char* target,
                   unsigned mode, std::string_view bytes, const FileSystem::Expected* expected,
                   const std::function<ReadResult(const char*)>& read) {
  auto fail = [&](const char* call) {
    const int err = errno;
    calls.close(fd);
    calls.unlink(temp);
    return WriteResult::failure(err, call);
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    const long wrote = calls.write(fd, bytes.data() + done, bytes.size() - done);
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
  if (calls.fchmod(fd, mode) != 0) return fail("fchmod");
  if (calls.fsync(fd) != 0) return fail("fsync");
  if (calls.close(fd) != 0) {
    const int err = errno;
    calls.unlink(temp);
    return WriteResult::failure(err, "close");
  }
  if (expected) return swap_in(calls, temp, target, *expected, read);
  if (calls.rename(temp, target) != 0) {
    const int err = errno;
    calls.unlink(temp);
    return WriteResult::failure(err, "rename");
  }
  return WriteResult::success();
}

}  // namespace storage::file_replace

namespace storage {

// Both platforms' SystemFiles replace through replace_checked, with or without the check.
WriteResult SystemFiles::replace(const std::filesystem::path& path, std::string_view bytes) {
  return replace_checked(path, bytes, nullptr);
}

WriteResult SystemFiles::replace_if(const std::filesystem::path& path, std::string_view bytes,
                                    const Expected& expected) {
  return replace_checked(path, bytes, &expected);
}

}  // namespace storage
