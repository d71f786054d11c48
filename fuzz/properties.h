// What must hold for any bytes read from clock.ini or hour.ini, shared by the libFuzzer targets
// and by the test that replays their corpus. Each check returns what went wrong, or nothing.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scheduler/scheduler.h"
#include "storage/codec.h"
#include "storage/entry.h"
#include "storage/schedule_files.h"

namespace fuzz {

using Problem = std::optional<std::string>;

// Bytes as clock.ini is written: every line ended by CR LF, no empty line and no lone CR.
inline bool written_like_clock_ini(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() < 3 || bytes.substr(bytes.size() - 2) != "\r\n" || bytes[0] == '\r') {
    return false;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') continue;
    if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') return false;
    if (i + 2 < bytes.size() && bytes[i + 2] == '\r') return false;  // an empty line follows
  }
  return true;
}

// Bytes as hour.ini is written: exactly three lines, each ended by CR LF, no lone CR.
inline bool written_like_hour_ini(std::string_view bytes) {
  int lines = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') continue;
    if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') return false;
    ++lines;
  }
  return lines == 3 && bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == "\r\n";
}

inline Problem check_clock_lines(std::string_view bytes) {
  const std::vector<std::u16string> lines = storage::parse_clock_lines(bytes);
  for (const auto& line : lines) {
    if (line.empty()) return "an empty line was read as an entry";
    if (line.find(u'\r') != std::u16string::npos) return "a line kept a CR";
  }
  const std::string written = storage::format_clock_lines(lines);
  if (storage::parse_clock_lines(written) != lines) return "the entries changed on a second read";
  if (written_like_clock_ini(bytes) && written != bytes) {
    return "a file written as clock.ini is written back differently";
  }
  return std::nullopt;
}

inline Problem check_settings(std::string_view bytes) {
  const storage::Settings read = storage::parse_settings(bytes);
  const std::string written = storage::format_settings(read);
  const storage::Settings again = storage::parse_settings(written);
  if (again.hour_list != read.hour_list || again.min_list != read.min_list ||
      again.wav_path != read.wav_path) {
    return "the settings changed on a second read";
  }
  if (written_like_hour_ini(bytes) && written != bytes) {
    return "a file written as hour.ini is written back differently";
  }
  return std::nullopt;
}

inline Problem check_codec(std::string_view bytes) {
  const std::u16string text = storage::decode_cp932(bytes);
  if (storage::encode_cp932(text) != bytes) return "bytes read were not written back the same";
  // The same bytes taken as UTF-16 text, as a user might type it.
  std::u16string typed(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < typed.size(); ++i) {
    typed[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  const std::string encoded = storage::encode_cp932(typed);
  if (storage::cp932_can_hold(typed) && storage::decode_cp932(encoded) != typed) {
    return "text said to be savable came back different";
  }
  return std::nullopt;
}

// A list line through the table and the write-back: only empty cells may be added at its end.
inline Problem check_row(std::string_view bytes) {
  const std::u16string item = storage::decode_cp932(bytes);
  const plan::Row row(item);
  const auto lines = scheduler::written_back_lines(plan::Table{row});
  std::size_t empty = 0;
  for (std::size_t c = 0; c < storage::cells_per_row; ++c) empty += row.cell(c).empty();
  if ((empty <= 7) != (lines.size() == 1)) return "the keep rule was not applied";
  if (lines.empty()) return std::nullopt;
  const std::size_t commas = static_cast<std::size_t>(std::count(item.begin(), item.end(), u','));
  std::u16string expected = item;
  if (commas < storage::cells_per_row - 1)
    expected.append(storage::cells_per_row - 1 - commas, u',');
  if (lines[0] != expected) return "the write-back changed the line";
  return std::nullopt;
}

}  // namespace fuzz
