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
  // Where someone else's file was put when it could not stay at its own name (see
  // FileSystem::replace_if); empty when nothing was moved aside.
  std::string kept;

  static WriteResult success() { return {}; }
  static WriteResult failure(int err, std::string call) {
    return {false, err, std::move(call), {}};
  }
  // The file no longer held what the replace was to take the place of: someone else wrote it
  // meanwhile, and their file stands.
  static WriteResult changed_elsewhere() { return {false, 0, changed_call, {}}; }
  bool is_changed_elsewhere() const { return !ok && where == changed_call; }
  explicit operator bool() const { return ok; }

 private:
  static constexpr const char* changed_call = "changed elsewhere";
};

enum class ReadStatus { ok, absent, failed };

struct ReadResult {
  ReadStatus status = ReadStatus::absent;
  std::string bytes;  // the whole file, raw
};

}  // namespace storage
