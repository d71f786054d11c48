// The half of replacing a file that both platforms share: from an open, private temporary file
// in the target's folder to the target replaced, through the SystemCalls seam.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "storage/system_calls.h"

namespace storage::file_replace {

// Creates the temporary file, new, at `stem` followed by a count, through `calls.open` with
// `flags` and `mode`; `temp` is set to its name. Returns the descriptor, or -1 with errno set.
int open_temporary(const SystemCalls& calls, const std::string& stem, int flags, int mode,
                   std::string& temp);

// Writes all of `bytes` to `fd` (short and interrupted writes go on; a write of nothing is a
// full disk), gives the file `mode`, flushes and closes it and renames `temp` over `target`.
// On any failure the temporary file is removed and `target` is left as it was.
// With `expected`, the file is replaced only where what it takes the place of is accepted (see
// FileSystem::replace_if): the target is read through `read` just before, then the two files
// are exchanged and the one taken out is read again at the temporary name; where refused, it
// is put back, and whatever then stands at the temporary name is removed only when it holds
// `bytes`. A file system that cannot exchange has only the look just before the rename.
WriteResult finish(const SystemCalls& calls, int fd, const char* temp, const char* target,
                   unsigned mode, std::string_view bytes,
                   const FileSystem::Expected* expected = nullptr,
                   const std::function<ReadResult(const char*)>& read = {});

}  // namespace storage::file_replace
