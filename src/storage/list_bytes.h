// clock.ini's bytes as a list of entry lines gives them (each line in CP932, then CR LF), kept
// beside the list so that an edit of one line changes them in place instead of converting
// every line of the list again.
//
// What is kept is tagged with the version of the list it was made for (a value that the window
// changes whenever the list's items change) and stands for the list only while the list still
// has that version: a change made any other way leaves it standing for nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace storage {

class ListBytes {
 public:
  // The list was just filled from `bytes` (as parse_clock_lines reads them) and has `version`.
  // They are kept only when writing the list gives exactly these bytes back: a file with an
  // empty line, a lone CR or no line end at its end is written otherwise.
  void keep_read(std::string_view bytes, std::uint64_t version);
  // `bytes` were made by format_clock_lines from the list's `count` lines, which have `version`.
  void keep_formatted(std::string bytes, std::size_t count, std::uint64_t version);

  // Whether the bytes kept are those of the list at `version`.
  bool stand_for(std::uint64_t version) const { return kept_ && version_ == version; }
  const std::string& bytes() const { return bytes_; }
  // How many lines the bytes hold.
  std::size_t lines() const { return lines_; }

  // The list that the bytes stand for had `line` added at its end and now has `version`.
  void append(std::u16string_view line, std::uint64_t version);
  // The list that the bytes stand for lost its line at `index` and now has `version`. Where a
  // line of its own holds a CR, line ends cannot tell the lines apart: false, and nothing is
  // kept.
  bool erase(std::size_t index, std::uint64_t version);

 private:
  std::string bytes_;
  std::uint64_t version_ = 0;
  bool kept_ = false;
  std::size_t lines_ = 0;
  // Every CR in the bytes is the start of a line end: no line holds one of its own.
  bool split_by_line_ends_ = false;
};

}  // namespace storage
