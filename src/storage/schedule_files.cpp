#include "storage/schedule_files.h"

#include <algorithm>

#include "storage/codec.h"
#include "storage/entry.h"

namespace storage {
namespace {

// Calls `each` with the raw bytes of every line; a line ends at CR LF or at a lone CR, and the
// last line may end at the end of the bytes. The end of the bytes right after a line end gives
// no further line. `each` returns false to stop the reading.
template <typename Each>
void for_each_raw_line(std::string_view bytes, Each each) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\r', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (!each(bytes.substr(start, end - start))) return;
    start = end + 1;
    if (start < bytes.size() && bytes[start] == '\n') ++start;
  }
}

}  // namespace

std::vector<std::u16string> parse_clock_lines(std::string_view bytes) {
  std::vector<std::u16string> lines;
  for_each_raw_line(bytes, [&](std::string_view raw) {
    if (!raw.empty()) lines.push_back(decode_cp932(raw));
    return true;
  });
  return lines;
}

std::string format_clock_lines(const std::vector<std::u16string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + line_end.size();
  std::string bytes;
  bytes.reserve(size + size / 2);  // most entries hold a two-byte character for every other unit
  for (const auto& line : lines) {
    append_cp932(line, bytes);
    bytes += line_end;
  }
  return bytes;
}

bool clock_lines_hold(std::string_view bytes, std::u16string_view line) {
  if (line.empty()) return false;  // an empty line is never read as an entry
  // A line whose bytes read back as itself is in the file exactly where those bytes form a
  // line: the codec gives every line of bytes its own text.
  const std::string wanted = encode_cp932(line);
  if (decode_cp932(wanted) != line) {
    const auto lines = parse_clock_lines(bytes);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool found = false;
  for_each_raw_line(bytes, [&](std::string_view raw) {
    found = raw == wanted;
    return !found;
  });
  return found;
}

std::vector<std::u16string> load_list(FileSystem& files) {
  const ReadResult file = files.read(clock_file_name);
  if (file.status != ReadStatus::ok) return {};
  return parse_clock_lines(file.bytes);
}

WriteResult save_list(FileSystem& files, const std::vector<std::u16string>& items) {
  return save_clock_bytes(files, format_clock_lines(items));
}

WriteResult save_clock_bytes(FileSystem& files, std::string_view bytes) {
  return files.replace(clock_file_name, bytes);
}

std::vector<std::u16string> split_choices(std::u16string_view line) {
  if (line.empty()) return {};
  return split_cells(line);
}

std::u16string join_choices(const std::vector<std::u16string>& choices) {
  return join_cells(choices);
}

Settings parse_settings(std::string_view bytes) {
  std::u16string lines[3];
  std::size_t count = 0;
  for_each_raw_line(bytes, [&](std::string_view raw) {
    lines[count++] = decode_cp932(raw);
    return count < 3;
  });
  return {split_choices(lines[0]), split_choices(lines[1]), lines[2]};
}

std::string format_settings(const Settings& settings) {
  std::string bytes;
  for (const auto& line :
       {join_choices(settings.hour_list), join_choices(settings.min_list), settings.wav_path}) {
    bytes += encode_cp932(line);
    bytes += line_end;
  }
  return bytes;
}

std::vector<std::u16string> default_hour_choices() {
  std::vector<std::u16string> hours;
  hours.reserve(24);
  for (int h = 0; h < 24; ++h) {
    std::u16string text;
    if (h >= 10) text += static_cast<char16_t>(u'0' + h / 10);
    text += static_cast<char16_t>(u'0' + h % 10);
    hours.push_back(text);
  }
  return hours;
}

std::vector<std::u16string> default_minute_choices() {
  std::vector<std::u16string> minutes;
  minutes.reserve(60);
  for (int m = 0; m < 60; ++m) {
    minutes.push_back({static_cast<char16_t>(u'0' + m / 10), static_cast<char16_t>(u'0' + m % 10)});
  }
  return minutes;
}

Settings load_settings(FileSystem& files) {
  const ReadResult file = files.read(settings_file_name);
  if (file.status != ReadStatus::ok) return {};
  return parse_settings(file.bytes);
}

WriteResult save_settings(FileSystem& files, const Settings& settings) {
  return files.replace(settings_file_name, format_settings(settings));
}

}  // namespace storage
