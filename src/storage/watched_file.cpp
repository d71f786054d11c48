#include "storage/watched_file.h"

#include <cstdint>
#include <functional>

namespace storage {
namespace {

// A time stamp is only as fine as the file system keeps it (two seconds on FAT): a file written
// within this span before a look might be written again without its stamp moving.
constexpr std::int64_t doubt_ns = 2'000'000'000;

std::size_t hash_of(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

}  // namespace

void WatchedFile::learn(const FileStamp& stamp, ReadStatus status, std::string_view bytes,
                        bool own) {
  const std::size_t size = status == ReadStatus::ok ? bytes.size() : 0;
  const std::size_t hash = status == ReadStatus::ok ? hash_of(bytes) : 0;
  const bool same = status == status_ && size == size_ && hash == hash_ && !unreadable_now_;
  // What the program wrote itself, or found at its first look, is whole; other bytes start
  // their wait now.
  if (own || !known_) {
    seen_since_ns_ = stamp.taken_ns - settle_ns;
  } else if (!same) {
    seen_since_ns_ = stamp.taken_ns;
  }
  looked_ns_ = stamp.taken_ns;
  known_ = true;
  unreadable_now_ = false;
  stamp_ = stamp;
  status_ = status;
  size_ = size;
  hash_ = hash;
}

bool WatchedFile::in_doubt(const FileStamp& now) const {
  // A file that could not be read is tried again at every look: making it readable (or the
  // failure passing) need not move its stamp.
  if (unreadable()) return true;
  if (now.kind == FileStamp::Kind::unknown || !now.same_file_as(stamp_)) return true;
  return now.kind == FileStamp::Kind::regular && stamp_.taken_ns - stamp_.modified_ns < doubt_ns;
}

ReadResult WatchedFile::load(FileSystem& files) {
  // The stamp first: an edit between the two moves the stamp again and is seen by the next look.
  const FileStamp stamp = files.stamp(name_);
  ReadResult file = files.read(name_);
  learn(stamp, file.status, file.bytes);
  return file;
}

bool WatchedFile::still_holds(ReadStatus status, std::string_view bytes) const {
  return status == status_ &&
         (status != ReadStatus::ok || (bytes.size() == size_ && hash_of(bytes) == hash_));
}

WriteResult WatchedFile::replace(FileSystem& files, std::string_view bytes) {
  // Only what was last read or written is replaced: an edit made since stays. A file never
  // looked at has nothing to keep.
  const auto unchanged = [this](const ReadResult& replaced) {
    return still_holds(replaced.status, replaced.bytes);
  };
  WriteResult result =
      known_ ? files.replace_if(name_, bytes, unchanged) : files.replace(name_, bytes);
  if (result) {
    learn(files.stamp(name_), ReadStatus::ok, bytes, true);
    ++saves_;
  }
  return result;
}

WatchedFile::Look WatchedFile::look(FileSystem& files, Reading reading) {
  Look result;
  const FileStamp now = files.stamp(name_);
  if (known_ && reading == Reading::when_in_doubt && !in_doubt(now)) {
    looked_ns_ = now.taken_ns;
    return result;
  }
  result.read = files.read(name_);
  const ReadResult& file = *result.read;
  if (known_ && file.status == ReadStatus::failed && status_ != ReadStatus::failed) {
    // What it holds now is not known: it is not taken for a change, but it is not written
    // over either until a look reads it again.
    unreadable_now_ = true;
    looked_ns_ = now.taken_ns;
    return result;
  }
  result.changed = known_ && !still_holds(file.status, file.bytes);
  learn(now, file.status, file.bytes);
  return result;
}

}  // namespace storage
