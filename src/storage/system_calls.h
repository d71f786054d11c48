// The system calls behind SystemFiles, as a table, so that a test of the file layer can make any
// one of them fail (ENOSPC on write, say) even when it runs as root. Only the file layer and its
// tests include this.
#pragma once

#include "storage/file_system.h"

namespace storage {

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
  // Swaps the files at the two names in one step; fails with ENOENT where either is missing, and
  // with EINVAL (or ENOSYS, EOPNOTSUPP) where the file system cannot.
  int (*exchange)(const char* a, const char* b);
  // Renames, but fails with EEXIST where `to` exists.
  int (*rename_new)(const char* from, const char* to);
};

const SystemCalls& real_system_calls();

}  // namespace storage
