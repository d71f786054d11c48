// The half of replacing a file that both platforms share: from an open, private temporary file
// in the target's folder to the target replaced, through the SystemCalls seam.
#pragma once

#include <functional>
#include <string_view>

#include "storage/system_calls.h"

namespace storage::file_replace {

// Writes all of `bytes` to `fd` (short and interrupted writes go on; a write of nothing is a
// full disk), gives the file `mode`, flushes and closes it and renames `temp` over `target`.
// On any failure the temporary file is removed and `target` is left as it was.
// With `expected`, the file is replaced only where what it takes the place of is accepted (see
// FileSystem::replace_if): the two files are exchanged, the one taken out is read at the
// temporary name through `read` and, where refused, put back. A file system that cannot
// exchange has the target read just before the rename instead.
WriteResult finish(const SystemCalls& calls, int fd, const char* temp, const char* target,
                   unsigned mode, std::string_view bytes,
                   const FileSystem::Expected* expected = nullptr,
                   const std::function<ReadResult(const char*)>& read = {});

}  // namespace storage::file_replace
