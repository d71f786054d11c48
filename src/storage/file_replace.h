// The half of replacing a file that both platforms share: from an open, private temporary file
// in the target's folder to the target replaced, through the SystemCalls seam.
#pragma once

#include <string_view>

#include "storage/system_calls.h"

namespace storage::file_replace {

// Writes all of `bytes` to `fd` (short and interrupted writes go on; a write of nothing is a
// full disk), gives the file `mode`, flushes and closes it and renames `temp` over `target`.
// On any failure the temporary file is removed and `target` is left as it was.
WriteResult finish(const SystemCalls& calls, int fd, const char* temp, const char* target,
                   unsigned mode, std::string_view bytes);

}  // namespace storage::file_replace
