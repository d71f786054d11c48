#include "storage/list_bytes.h"

#include <algorithm>

#include "storage/codec.h"
#include "storage/schedule_files.h"

namespace storage {
namespace {

// Every CR starts a CR LF, no line is empty and the last one ends too: the bytes are those that
// formatting the lines read from them gives back.
bool written_as_read(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() < line_end.size() || bytes.substr(bytes.size() - line_end.size()) != line_end) {
    return false;
  }
  std::size_t line_start = 0;
  for (std::size_t at = bytes.find('\r'); at != std::string_view::npos;
       at = bytes.find('\r', at + 1)) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '\n' || at == line_start) return false;
    line_start = at + line_end.size();
  }
  return true;
}

}  // namespace

void ListBytes::keep_read(std::string_view bytes, std::uint64_t version) {
  kept_ = written_as_read(bytes);
  bytes_.assign(kept_ ? bytes : std::string_view());
  version_ = version;
  lines_ = static_cast<std::size_t>(std::count(bytes_.begin(), bytes_.end(), '\r'));
  split_by_line_ends_ = true;
}

void ListBytes::keep_formatted(std::string bytes, std::size_t count, std::uint64_t version) {
  bytes_ = std::move(bytes);
  kept_ = true;
  version_ = version;
  lines_ = count;
  split_by_line_ends_ =
      static_cast<std::size_t>(std::count(bytes_.begin(), bytes_.end(), '\r')) == count;
}

void ListBytes::append(std::u16string_view line, std::uint64_t version) {
  const std::size_t start = bytes_.size();
  append_cp932(line, bytes_);
  if (bytes_.find('\r', start) != std::string::npos) {
    split_by_line_ends_ = false;
  }
  bytes_ += line_end;
  ++lines_;
  version_ = version;
}

bool ListBytes::erase(std::size_t index, std::uint64_t version) {
  if (!split_by_line_ends_ || index >= lines_) {
    kept_ = false;
    return false;
  }
  // The line is found by counting line ends, from whichever end of the list is nearer.
  std::size_t start = 0;
  if (index < lines_ / 2) {
    for (std::size_t i = 0; i < index; ++i) start = bytes_.find('\r', start) + line_end.size();
  } else {
    start = bytes_.size();
    for (std::size_t i = lines_; i > index; --i) {
      // `start` begins line i; line i - 1 begins after the line end that comes before its own.
      const std::size_t own_end = start - line_end.size();
      const std::size_t before = own_end == 0 ? std::string::npos : bytes_.rfind('\r', own_end - 1);
      start = before == std::string::npos ? 0 : before + line_end.size();
    }
  }
  const std::size_t end = bytes_.find('\r', start) + line_end.size();
  bytes_.erase(start, end - start);
  --lines_;
  version_ = version;
  return true;
}

}  // namespace storage
