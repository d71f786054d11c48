// clock.ini and hour.ini: their byte formats and the load and save operations. Both files are
// CP932 text with lines ended by CR LF and are opened by bare name in the current directory.
//
// clock.ini holds one entry per line. A line ends at CR LF or at a lone CR; a lone LF belongs to
// the line. Empty lines are skipped, so no line behind one is ever lost.
//
// hour.ini holds three lines: the hour choices joined by ",", the minute choices joined by ","
// and the sound file's path, whole. Missing lines read as empty; lines after the third are
// ignored.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "storage/file_system.h"
#include "storage/watched_file.h"

namespace storage {

inline const std::filesystem::path clock_file_name = "clock.ini";
inline const std::filesystem::path settings_file_name = "hour.ini";

// Every line of clock.ini and hour.ini ends with these bytes.
inline constexpr std::string_view line_end = "\r\n";

std::vector<std::u16string> parse_clock_lines(std::string_view bytes);
std::string format_clock_lines(const std::vector<std::u16string>& lines);

// The list as clock.ini holds it: an absent, unreadable or foreign (a directory) clock.ini gives
// an empty list. What was read becomes what `clock_file` knows of the file.
std::vector<std::u16string> load_list(FileSystem& files, WatchedFile& clock_file);
// Replaces clock.ini with the items, one line each; once written, they are what `clock_file`
// knows of the file.
WriteResult save_list(FileSystem& files, WatchedFile& clock_file,
                      const std::vector<std::u16string>& items);

struct Settings {
  std::vector<std::u16string> hour_list;
  std::vector<std::u16string> min_list;
  std::u16string wav_path;
};

Settings parse_settings(std::string_view bytes);
std::string format_settings(const Settings& settings);

// The choices written when there were none to write back: the hours and minutes exactly as
// the clock text writes them (hours without a leading zero, minutes with two digits).
std::vector<std::u16string> default_hour_choices();
std::vector<std::u16string> default_minute_choices();

// What hour.ini holds, and whether it could be read: an absent or unreadable file gives no
// choices and no path.
struct LoadedSettings {
  ReadStatus status = ReadStatus::absent;
  Settings settings;
};
LoadedSettings load_settings(FileSystem& files);
WriteResult save_settings(FileSystem& files, const Settings& settings);

}  // namespace storage
