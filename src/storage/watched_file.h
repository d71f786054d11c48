// What the program last saw of a file that it rewrites, so that a change made by someone else
// (a text editor, a second program) is noticed before it could be overwritten.
//
// The look is cheap: the file's stamp (size, time stamps, identity) without a read. The bytes
// are compared only when in doubt: when the stamp moved, when the file system gives no stamp,
// or while the file was modified so shortly before the look that a later edit could keep the
// same time stamp.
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
  // The file now holds `bytes`, written by this program.
  void note_written(FileSystem& files, std::string_view bytes);
  // Starts replacing the file with `bytes` (FileSystem::begin_replace). Once the replace is
  // done, a success counts as note_written; a failure leaves what is known as it was, for the
  // old file stands whole. Every look, load and write first waits for it.
  void begin_write(FileSystem& files, std::string bytes);
  // The outcome of the write begun last, once it is done (waiting for it while it is under
  // way); given once, and nothing when no outcome is left to give.
  std::optional<WriteResult> written(FileSystem& files);
  // A write begun is under way: written would wait for it.
  bool writing(const FileSystem& files) const { return writing_ && files.replace_running(); }

  struct Look {
    bool changed = false;            // it holds something else than what is known
    std::optional<ReadResult> read;  // the file as read by the look, when it read it
  };
  // Whether the file changed since it was last read or written; a change becomes what is known.
  // `read_anyway` reads the file also when the stamp alone would tell. Before anything is known
  // the first look only learns what the file holds.
  Look look(FileSystem& files, bool read_anyway = false);

  // Nothing has been learnt about the file yet.
  bool unknown() const { return !known_; }
  // The file could not be read when it was last looked at: it holds something that the
  // program has never seen.
  // A file known to have been read that then fails to read counts so too, without counting as
  // changed.
  bool unreadable() const { return known_ && (status_ == ReadStatus::failed || unreadable_now_); }
  // The file is known to hold exactly `bytes`.
  bool holds(std::string_view bytes) const;

 private:
  void learn(const FileStamp& stamp, const ReadResult& file);
  void learn_written(const FileStamp& stamp, std::size_t size, std::uint64_t hash);
  // Takes in a write begun and not yet taken in.
  void settle(FileSystem& files);
  bool in_doubt(const FileStamp& now) const;

  std::filesystem::path name_;
  bool known_ = false;
  bool unreadable_now_ = false;
  FileStamp stamp_;
  ReadStatus status_ = ReadStatus::absent;
  std::size_t size_ = 0;
  std::uint64_t hash_ = 0;  // of the bytes; with the size it stands for them
  bool writing_ = false;    // begin_write was called and its outcome not taken in
  std::size_t writing_size_ = 0;
  std::uint64_t writing_hash_ = 0;
  std::optional<WriteResult> outcome_;  // of the write taken in, until written gives it
};

}  // namespace storage
