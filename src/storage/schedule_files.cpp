#include "storage/schedule_files.h"

#include "storage/codec.h"
#include "storage/entry.h"

namespace storage {
namespace {

// Calls `each` with the raw bytes of every line; a line ends at CR LF or at a lone CR, and the
// last line may end at the end of the bytes. The end of the bytes right after a line end gives
// no further line.
template <typename Text, typename Each>
void for_each_raw_line(Text bytes, Each each) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\r', start);
    if (end == Text::npos) end = bytes.size();
    each(bytes.substr(start, end - start));
    start = end + 1;
    if (start < bytes.size() && bytes[start] == '\n') ++start;
  }
}

// Choices are every piece between the commas; the empty line gives no choices at all.
std::vector<std::u16string> split_choices(std::u16string_view line) {
  if (line.empty()) return {};
  return split_cells(line);
}

}  // namespace

// A file is converted whole where it can be, one conversion for all its lines: no trail byte
// of CP932 is a CR or an LF, so its lines are those of the converted text. A file holding a byte
// that needs an escape is converted line by line.
std::vector<std::u16string> parse_clock_lines(std::string_view bytes) {
  std::vector<std::u16string> lines;
  std::u16string text;
  if (decode_exactly(bytes, text)) {
    for_each_raw_line(std::u16string_view(text), [&](std::u16string_view line) {
      if (!line.empty()) lines.emplace_back(line);
    });
    return lines;
  }
  for_each_raw_line(bytes, [&](std::string_view raw) {
    if (!raw.empty()) lines.push_back(decode_cp932(raw));
  });
  return lines;
}

std::string format_clock_lines(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (const auto& line : lines) {
    text += line;
    text += u"\r\n";
  }
  std::string bytes;
  if (encode_exactly(text, bytes)) return bytes;
  bytes.clear();
  for (const auto& line : lines) {
    append_cp932(line, bytes);
    bytes += line_end;
  }
  return bytes;
}

std::vector<std::u16string> load_list(FileSystem& files, WatchedFile& clock_file) {
  const ReadResult file = clock_file.load(files);
  if (file.status != ReadStatus::ok) return {};
  return parse_clock_lines(file.bytes);
}

WriteResult save_list(FileSystem& files, WatchedFile& clock_file,
                      const std::vector<std::u16string>& items) {
  return clock_file.replace(files, format_clock_lines(items));
}

Settings parse_settings(std::string_view bytes) {
  std::u16string lines[3];
  std::size_t count = 0;
  for_each_raw_line(bytes, [&](std::string_view raw) {
    if (count < 3) lines[count++] = decode_cp932(raw);
  });
  return {split_choices(lines[0]), split_choices(lines[1]), lines[2]};
}

std::string format_settings(const Settings& settings) {
  std::string bytes;
  for (const auto& line :
       {join_cells(settings.hour_list), join_cells(settings.min_list), settings.wav_path}) {
    bytes += encode_cp932(line);
    bytes += line_end;
  }
  return bytes;
}

std::vector<std::u16string> default_hour_choices() {
  std::vector<std::u16string> hours;
  hours.reserve(24);
  for (int h = 0; h < 24; ++h) {
    const std::string text = std::to_string(h);
    hours.emplace_back(text.begin(), text.end());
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

LoadedSettings load_settings(FileSystem& files) {
  const ReadResult file = files.read(settings_file_name);
  if (file.status != ReadStatus::ok) return {file.status, {}};
  return {ReadStatus::ok, parse_settings(file.bytes)};
}

WriteResult save_settings(FileSystem& files, const Settings& settings) {
  return files.replace(settings_file_name, format_settings(settings));
}

}  // namespace storage
