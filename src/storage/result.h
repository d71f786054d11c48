// Failures at the edges are values: an operation that can fail returns a WriteResult (or a
// ReadResult) and the caller decides what the user is told.
#pragma once

#include <string>
#include <utility>

namespace storage {

struct WriteResult {
  bool ok = true;
  int error = 0;      // errno of the first failing call (Win32 errors are mapped to it)
  std::string where;  // which call failed, for messages and tests

  static WriteResult success() { return {}; }
  static WriteResult failure(int err, std::string call) { return {false, err, std::move(call)}; }
  explicit operator bool() const { return ok; }
};

enum class ReadStatus { ok, absent, failed };

struct ReadResult {
  ReadStatus status = ReadStatus::absent;
  std::string bytes;  // the whole file, raw
};

}  // namespace storage
