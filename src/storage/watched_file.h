// What the program last saw of a file that it rewrites, so that a change made by someone else
// (a text editor, a second program) is noticed before it could be overwritten.
//
// The look is cheap: the file's stamp (size, time stamps, identity) without a read. The bytes
// are compared only when in doubt: when the stamp moved, when the file system gives no stamp,
// or while the file was modified so shortly before the look that a later edit could keep the
// same time stamp.
//
// A file that someone else has just written may still be being written (an editor that
// truncates and rewrites it, a sync tool): it counts as settled only once the program's own looks
// have found it unchanged for settle_ns. Nothing is built on a file that has not settled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "storage/file_system.h"

namespace storage {

class WatchedFile {
 public:
  explicit WatchedFile(std::filesystem::path name) : name_(std::move(name)) {}

  const std::filesystem::path& name() const { return name_; }

  // Reads the file; what it held becomes what is known.
  ReadResult load(FileSystem& files);
  // Replaces the file with `bytes`, but only where it still holds what is known of it (else the
  // replace fails with changed_elsewhere and the other file stands); once that succeeded, they
  // are what is known. A failure leaves what is known as it was, for the old file stands whole.
  WriteResult replace(FileSystem& files, std::string_view bytes);

  // How much a look reads.
  enum class Reading {
    when_in_doubt,  // only when the stamp alone cannot tell
    always,         // the caller wants the bytes as they stand
  };
  struct Look {
    bool changed = false;            // it holds something else than what is known
    std::optional<ReadResult> read;  // the file as read by the look, when it read it
  };
  // Whether the file changed since it was last read or written; a change becomes what is known.
  // Before anything is known the first look only learns what the file holds.
  Look look(FileSystem& files, Reading reading = Reading::when_in_doubt);

  // The file could not be read when it was last looked at: it holds something that the
  // program has never seen. A file known to have been read that then fails to read counts so
  // too, without counting as changed.
  bool unreadable() const { return known_ && (status_ == ReadStatus::failed || unreadable_now_); }
  // The file is known to hold exactly `bytes`.
  bool holds(std::string_view bytes) const { return known_ && still_holds(ReadStatus::ok, bytes); }
  // What is known has stood unchanged, as the looks saw it, for settle_ns up to the latest
  // look (or was read at start-up, or written by the program itself).
  bool settled() const { return known_ && looked_ns_ - seen_since_ns_ >= settle_ns; }

  static constexpr std::int64_t settle_ns = 1'000'000'000;

  // How many times the program has written the file.
  unsigned long saves() const { return saves_; }

 private:
  void learn(const FileStamp& stamp, ReadStatus status, std::string_view bytes, bool own = false);
  bool in_doubt(const FileStamp& now) const;
  // What is known of the file is what a file read with `status` and `bytes` holds.
  bool still_holds(ReadStatus status, std::string_view bytes) const;

  std::filesystem::path name_;
  bool known_ = false;
  bool unreadable_now_ = false;
  FileStamp stamp_;
  ReadStatus status_ = ReadStatus::absent;
  std::size_t size_ = 0;
  std::size_t hash_ = 0;  // of the bytes; with the size it stands for them
  // When a look first saw what is known, and when the latest look was taken (the stamps' clock).
  std::int64_t seen_since_ns_ = 0;
  std::int64_t looked_ns_ = 0;
  unsigned long saves_ = 0;
};

}  // namespace storage
