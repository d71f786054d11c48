#include "storage/watched_file.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace storage {
namespace {

// A time stamp is only as fine as the file system keeps it (two seconds on FAT): a file written
// within this span before a look might be written again without its stamp moving.
constexpr std::int64_t doubt_ns = 2'000'000'000;

std::uint64_t rotate(std::uint64_t v, int by) { return (v << by) | (v >> (64 - by)); }

// 64 bits of the bytes, taken eight at a time in four independent lanes, so that a file of
// megabytes is hashed at the speed of reading it: a look at a large clock.ini in doubt, and
// every save, hash the whole file. Every byte moves every bit of its lane; the lanes, the
// length and the last bytes are then mixed together.
std::uint64_t hash_of(std::string_view bytes) {
  constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull;
  constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
  std::uint64_t lanes[4] = {k1, k2, k1 ^ k2, k1 + k2};
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 32; left -= 32, at += 32) {
    for (std::size_t i = 0; i < 4; ++i) {
      std::uint64_t word = 0;
      std::memcpy(&word, at + 8 * i, 8);
      lanes[i] = rotate(lanes[i] + word * k2, 31) * k1;
    }
  }
  std::uint64_t hash = static_cast<std::uint64_t>(bytes.size()) * k1;
  for (const std::uint64_t lane : lanes) hash = rotate(hash ^ (lane * k2), 27) * k1 + k2;
  for (; left > 0; --left, ++at) {
    hash = rotate(hash ^ (static_cast<unsigned char>(*at) * k1), 23) * k2;
  }
  hash ^= hash >> 33;
  hash *= k2;
  hash ^= hash >> 29;
  return hash;
}

}  // namespace

void WatchedFile::learn(const FileStamp& stamp, const ReadResult& file) {
  known_ = true;
  unreadable_now_ = false;
  stamp_ = stamp;
  status_ = file.status;
  size_ = file.status == ReadStatus::ok ? file.bytes.size() : 0;
  hash_ = file.status == ReadStatus::ok ? hash_of(file.bytes) : 0;
}

bool WatchedFile::in_doubt(const FileStamp& now) const {
  // A file that could not be read is tried again at every look: making it readable (or the
  // failure passing) need not move its stamp.
  if (status_ == ReadStatus::failed || unreadable_now_) return true;
  if (now.kind == FileStamp::Kind::unknown || !now.same_file_as(stamp_)) return true;
  return now.kind == FileStamp::Kind::regular && stamp_.taken_ns - stamp_.modified_ns < doubt_ns;
}

void WatchedFile::learn_written(const FileStamp& stamp, std::size_t size, std::uint64_t hash) {
  known_ = true;
  unreadable_now_ = false;
  stamp_ = stamp;
  status_ = ReadStatus::ok;
  size_ = size;
  hash_ = hash;
}

void WatchedFile::settle(FileSystem& files) {
  if (!writing_) return;
  writing_ = false;
  const FinishedReplace finished = files.finish_replace();
  if (finished.result) learn_written(finished.stamp, writing_size_, writing_hash_);
  outcome_ = finished.result;
}

void WatchedFile::begin_write(FileSystem& files, std::string bytes) {
  settle(files);
  writing_size_ = bytes.size();
  writing_hash_ = hash_of(bytes);
  writing_ = true;
  files.begin_replace(name_, std::move(bytes));
}

std::optional<WriteResult> WatchedFile::written(FileSystem& files) {
  settle(files);
  return std::exchange(outcome_, std::nullopt);
}

ReadResult WatchedFile::load(FileSystem& files) {
  settle(files);
  // The stamp first: an edit between the two moves the stamp again and is seen by the next look.
  const FileStamp stamp = files.stamp(name_);
  ReadResult file = files.read(name_);
  learn(stamp, file);
  return file;
}

void WatchedFile::note_written(FileSystem& files, std::string_view bytes) {
  settle(files);
  learn_written(files.stamp(name_), bytes.size(), hash_of(bytes));
}

WatchedFile::Look WatchedFile::look(FileSystem& files, bool read_anyway) {
  settle(files);
  Look result;
  const FileStamp now = files.stamp(name_);
  if (known_ && !read_anyway && !in_doubt(now)) return result;
  result.read = files.read(name_);
  const ReadResult& file = *result.read;
  if (known_ && file.status == ReadStatus::failed && status_ != ReadStatus::failed) {
    // What it holds now is not known: it is not taken for a change, but it is not written
    // over either until a look reads it again.
    unreadable_now_ = true;
    return result;
  }
  unreadable_now_ = false;
  const bool same = known_ && file.status == status_ &&
                    (file.status != ReadStatus::ok ||
                     (file.bytes.size() == size_ && hash_of(file.bytes) == hash_));
  result.changed = known_ && !same;
  learn(now, file);
  return result;
}

bool WatchedFile::holds(std::string_view bytes) const {
  return known_ && status_ == ReadStatus::ok && bytes.size() == size_ && hash_of(bytes) == hash_;
}

}  // namespace storage
