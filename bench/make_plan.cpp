// Writes a folder for measuring the program: clock.ini with a plan of a given size and hour.ini
// with every hour and minute and the given sound. No entry falls in the next few minutes, so
// that the program waits while it is measured; --once-in M adds a one-time entry for today M
// minutes from now (counted in the size), whose write-back shows that the plan was armed.
//
// Usage: porone_bench_plan FOLDER ENTRIES SOUND [--quiet-minutes Q] [--once-in M]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "qt/system_clock.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FOLDER ENTRIES SOUND [--quiet-minutes Q] [--once-in M]\n",
                 argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const auto count = static_cast<std::size_t>(std::atol(argv[2]));
  const std::filesystem::path sound = argv[3];
  int quiet = 15, once_in = -1;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--quiet-minutes") quiet = std::atoi(argv[i + 1]);
    if (arg == "--once-in") once_in = std::atoi(argv[i + 1]);
  }

  qt::SystemClock clock;
  const window::LocalTime now = clock.now();
  const int now_minute = now.hour * 60 + now.minute;
  auto quiet_time = [&](int minute_of_day) {
    return (minute_of_day - now_minute + 1440) % 1440 <= quiet;
  };

  std::vector<std::u16string> lines;
  std::uint32_t seed = 1;
  while (lines.size() + (once_in >= 0 ? 1 : 0) < count) {
    for (const auto& line : bench::make_entries(count, seed++)) {
      if (lines.size() + (once_in >= 0 ? 1 : 0) >= count) break;
      const auto colon = line.find(u':');
      const int h = std::stoi(std::string(line.begin(), line.begin() + static_cast<long>(colon)));
      const int m = (line[colon + 1] - u'0') * 10 + (line[colon + 2] - u'0');
      if (!quiet_time(h * 60 + m)) lines.push_back(line);
    }
  }
  if (once_in >= 0) {
    const int at = (now_minute + once_in) % 1440;
    const int day = (window::weekday(now) + (now_minute + once_in >= 1440 ? 1 : 0)) % 7;
    lines.push_back(bench::entry_line(at / 60, at % 60, 1u << day, /*once=*/true));
  }

  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  storage::SystemFiles files;
  storage::WatchedFile clock_file(storage::clock_file_name);
  if (!storage::save_list(files, clock_file, lines) ||
      !storage::save_settings(files, {storage::default_hour_choices(),
                                      storage::default_minute_choices(), sound.u16string()})) {
    std::fprintf(stderr, "%s: cannot write the plan into %s\n", argv[0], folder.c_str());
    return 1;
  }
  return 0;
}
