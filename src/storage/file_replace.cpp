#include "storage/file_replace.h"

#include <errno.h>

namespace storage::file_replace {

WriteResult finish(const SystemCalls& calls, int fd, const char* temp, const char* target,
                   unsigned mode, std::string_view bytes) {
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
  if (calls.rename(temp, target) != 0) {
    const int err = errno;
    calls.unlink(temp);
    return WriteResult::failure(err, "rename");
  }
  return WriteResult::success();
}

}  // namespace storage::file_replace
