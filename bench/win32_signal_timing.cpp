// How late the Windows program's signal is after the wall clock's minute, through the real
// Win32 window, its timer, its clock and its player, split into the moments that make it up:
// the tick's reading of second 0, the call of PlaySoundW, and (with --onsets) the sound's
// first samples at the sound server, as a recorder outside the program saw them.
//
// The clock is the machine's own clock shifted by whole seconds: every 3 s of real time it
// jumps 57 s forward, so a minute boundary comes every 3 s while the fraction of the second
// stays the real one. Each 3 s segment reads 58.5 to 1.5 of a minute, so the window sees
// second 59 as it does before every minute; boundary k lies 1.5 s into the k-th segment of
// real time, on a real whole second. START is pressed half a second before the first
// segment: the first boundary is the first signal after START.
//
// Usage: porone_bench_win32_timing [--boundaries N] [--rate HZ] [--csv FILE] [--onsets FILE]
//        porone_bench_win32_timing --summarise FILE
// A run appends one line per boundary to the CSV file (real times in microseconds since
// 1970); --onsets names porone_sink_recorder's output ("onset MICROSECONDS ..." lines), read
// once the run is over. --summarise prints min / median / p99 / max of every column of a CSV
// file that runs have written, the first boundary of each run apart from the later ones.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench/bench_support.h"
#include "bench/shifted_clock.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "tests/support/wav_file.h"
#include "win32/play_sound_player.h"
#include "win32/win32_form.h"
#include "window/form_table.h"

namespace {

constexpr std::int64_t segment_s = 3;
constexpr std::int64_t segment_us = segment_s * 1'000'000;
constexpr std::int64_t boundary_in_segment_us = 1'500'000;
constexpr std::int64_t unset = -1;

using bench::real_us;

// What one boundary came to, in real microseconds.
struct Boundary {
  std::int64_t at = 0;
  std::int64_t tick_read = unset;   // the first reading of its second 0
  std::int64_t play_sound = unset;  // the first PlaySoundW of a sound after it
  std::int64_t sink = unset;        // the first onset at the sound server
  int plays = 0;
  std::int64_t stop_begun = unset, stop_ended = unset;  // the stop of the sound before it
  std::int64_t file_us = 0;  // spent in the file layer between its second 0 and PlaySoundW
};

class Run {
 public:
  Run(std::int64_t start_us, std::size_t boundaries) : start_us_(start_us), rows_(boundaries) {
    for (std::size_t k = 0; k < rows_.size(); ++k) {
      rows_[k].at = start_us + static_cast<std::int64_t>(k) * segment_us + boundary_in_segment_us;
    }
  }
  std::vector<Boundary>& rows() { return rows_; }
  // The boundary whose segment holds the real moment, if any.
  Boundary* segment_of(std::int64_t real) {
    if (real < start_us_) return nullptr;
    const auto k = static_cast<std::size_t>((real - start_us_) / segment_us);
    return k < rows_.size() ? &rows_[k] : nullptr;
  }

 private:
  std::int64_t start_us_;
  std::vector<Boundary> rows_;
};

// The program's files, with the time that the tick spends on them between a boundary's
// second 0 and its PlaySoundW noted.
class TimedFiles : public storage::FileSystem {
 public:
  TimedFiles(storage::FileSystem& files, Run& run) : files_(files), run_(run) {}
  bool is_ordinary_file(const std::filesystem::path& path) override {
    return timed([&] { return files_.is_ordinary_file(path); });
  }
  storage::ReadResult read(const std::filesystem::path& path) override {
    return timed([&] { return files_.read(path); });
  }
  storage::WriteResult replace(const std::filesystem::path& path, std::string_view bytes) override {
    return timed([&] { return files_.replace(path, bytes); });
  }
  storage::WriteResult replace_if(const std::filesystem::path& path, std::string_view bytes,
                                  const Expected& expected) override {
    return timed([&] { return files_.replace_if(path, bytes, expected); });
  }
  storage::FileStamp stamp(const std::filesystem::path& path) override {
    return timed([&] { return files_.stamp(path); });
  }

 private:
  template <typename Call>
  std::invoke_result_t<Call> timed(Call call) {
    const std::int64_t begun = real_us();
    auto result = call();
    Boundary* b = run_.segment_of(begun);
    if (b && begun >= b->at && b->play_sound == unset) b->file_us += real_us() - begun;
    return result;
  }

  storage::FileSystem& files_;
  Run& run_;
};

// A chime as a user's file might be: 16-bit stereo (by default at 44.1 kHz, in another format
// than the default signal's), a 1 kHz tone at full strength from its first sample for 200 ms.
std::string chime_wav(unsigned rate) {
  const unsigned channels = 2, frames = rate / 5;
  std::vector<std::int16_t> samples;
  samples.reserve(frames * channels);
  for (unsigned i = 0; i < frames; ++i) {
    const double s = std::sin(2.0 * 3.14159265358979 * 1000.0 * (i + 0.25 * rate / 1000.0) / rate);
    samples.insert(samples.end(), channels, static_cast<std::int16_t>(std::lround(s * 24000.0)));
  }
  return testing_support::wav_file(rate, channels, testing_support::pcm16(samples));
}

// A fresh folder under the temporary folder, made current.
bool enter_scratch_folder() {
  wchar_t temp[MAX_PATH] = {};
  if (!GetTempPathW(MAX_PATH, temp)) return false;
  const std::wstring folder =
      std::wstring(temp) + L"porone-bench-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return SetCurrentDirectoryW(folder.c_str()) != FALSE;
}

// The onsets porone_sink_recorder printed ("onset MICROSECONDS ..." lines, microseconds since
// 1970).
std::vector<std::int64_t> read_onsets(const std::string& path) {
  std::vector<std::int64_t> onsets;
  std::ifstream in(path);
  std::string word;
  std::int64_t us = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> word >> us && word == "onset") onsets.push_back(us);
  }
  return onsets;
}

int run_once(std::size_t boundaries, unsigned rate, const std::string& csv,
             const std::string& onsets_path) {
  if (!enter_scratch_folder()) {
    std::fprintf(stderr, "no scratch folder\n");
    return 1;
  }
  // The segments start at a real .500, at least two seconds from now.
  const std::int64_t start = (real_us() / 1'000'000 + 3) * 1'000'000 + 500'000;
  Run run(start, boundaries);
  bench::ShiftedClock clock(start, segment_s, boundary_in_segment_us);
  // The first reading of each segment's second 0.
  clock.on_second_0 = [&run](std::int64_t real) {
    Boundary* b = run.segment_of(real);
    if (b && b->tick_read == unset) b->tick_read = real;
  };

  // One weekly row, every day, for each minute the boundaries reach: before the start the
  // shifted clock reads the minute before the first boundary.
  std::vector<std::u16string> lines;
  const window::LocalTime before_start = clock.now();
  for (std::size_t k = 0; k < boundaries; ++k) {
    const window::LocalTime at =
        window::add_milliseconds(before_start, static_cast<std::int64_t>(k + 1) * 60'000);
    lines.push_back(bench::entry_line(at.hour, at.minute, 0x7f, false));
  }
  storage::SystemFiles files;
  storage::WatchedFile record(storage::clock_file_name);
  const std::string chime = chime_wav(rate);
  HANDLE file = CreateFileW(L"chime.wav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD wrote = 0;
  WriteFile(file, chime.data(), static_cast<DWORD>(chime.size()), &wrote, nullptr);
  CloseHandle(file);
  if (!storage::save_list(files, record, lines) ||
      !storage::save_settings(files, {storage::default_hour_choices(),
                                      storage::default_minute_choices(), u"chime.wav"})) {
    std::fprintf(stderr, "the plan could not be written\n");
    return 1;
  }

  win32::SoundCalls calls = win32::system_sound_calls();
  calls.play_sound = [&run, play = calls.play_sound](const void* sound, DWORD flags) {
    const std::int64_t real = real_us();
    Boundary* b = run.segment_of(real);
    if (!b || real < b->at - 500'000) return play(sound, flags);
    if (sound) {
      if (b->play_sound == unset) b->play_sound = real;
      ++b->plays;
      return play(sound, flags);
    }
    const BOOL stopped = play(sound, flags);
    if (b->play_sound == unset) {
      b->stop_begun = real;
      b->stop_ended = real_us();
    }
    return stopped;
  };
  win32::PlaySoundPlayer player(calls);
  TimedFiles timed_files(files, run);
  win32::Win32Form form(timed_files, clock, player);
  if (!form.hwnd()) return 1;
  form.show(SW_SHOWNOACTIVATE);

  // START half a second before the first segment, as a click would press it.
  const std::int64_t press_at = start - 500'000;
  const std::int64_t end = start + static_cast<std::int64_t>(boundaries) * segment_us;
  bool pressed = false;
  MSG message{};
  for (;;) {
    const std::int64_t now = real_us();
    if (now >= end) break;
    if (!pressed && now >= press_at) {
      pressed = true;
      HWND start_button = form.control(window::Control::str);
      PostMessageW(form.hwnd(), WM_COMMAND,
                   MAKEWPARAM(win32::Win32Form::control_id(window::Control::str), BN_CLICKED),
                   reinterpret_cast<LPARAM>(start_button));
    }
    const std::int64_t next = pressed ? end : press_at;
    const auto wait_ms = static_cast<DWORD>(std::max<std::int64_t>(0, (next - now) / 1000));
    MsgWaitForMultipleObjects(0, nullptr, FALSE, wait_ms, QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      const bool start_pressed = message.message == WM_COMMAND && message.hwnd == form.hwnd();
      const std::int64_t begun = real_us();
      if (!form.translate(message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (start_pressed) {
        std::printf("START took %.2f ms\n", static_cast<double>(real_us() - begun) / 1000.0);
      }
    }
  }
  if (!onsets_path.empty()) {
    Sleep(1000);  // the last sound reaches the recorder
    const std::vector<std::int64_t> onsets = read_onsets(onsets_path);
    for (Boundary& b : run.rows()) {
      for (std::int64_t o : onsets) {
        if (o >= b.at - 500'000 && o < b.at + 1'000'000) {
          b.sink = o;
          break;
        }
      }
    }
  }
  std::ofstream out(csv, std::ios::app);
  for (std::size_t k = 0; k < run.rows().size(); ++k) {
    const Boundary& b = run.rows()[k];
    out << start << ',' << k << ',' << b.at << ',' << b.tick_read << ',' << b.play_sound << ','
        << b.sink << ',' << b.plays << ',' << b.stop_begun << ',' << b.stop_ended << ','
        << b.file_us << '\n';
  }
  return 0;
}

int summarise(const std::string& csv) {
  std::ifstream in(csv);
  struct Columns {
    std::vector<double> tick, share, stop, files, play, sink;
    int misses = 0, doubles = 0, count = 0;
  } first, later;
  std::string line;
  while (std::getline(in, line)) {
    std::int64_t start = 0, k = 0, at = 0, tick = 0, play = 0, sink = 0, plays = 0;
    std::int64_t stop_begun = unset, stop_ended = unset, file_us = unset;
    char c = 0;
    std::istringstream fields(line);
    if (!(fields >> start >> c >> k >> c >> at >> c >> tick >> c >> play >> c >> sink >> c >>
          plays)) {
      continue;
    }
    fields >> c >> stop_begun >> c >> stop_ended >> c >> file_us;  // not in older runs' files
    Columns& to = k == 0 ? first : later;
    ++to.count;
    if (plays == 0) ++to.misses;
    if (plays > 1) to.doubles += static_cast<int>(plays - 1);
    if (tick != unset) to.tick.push_back(static_cast<double>(tick - at) / 1000.0);
    if (play != unset) to.play.push_back(static_cast<double>(play - at) / 1000.0);
    if (tick != unset && play != unset) {
      to.share.push_back(static_cast<double>(play - tick) / 1000.0);
    }
    if (stop_begun != unset) {
      to.stop.push_back(static_cast<double>(stop_ended - stop_begun) / 1000.0);
    }
    if (file_us != unset && play != unset) {
      to.files.push_back(static_cast<double>(file_us) / 1000.0);
    }
    if (sink != unset) to.sink.push_back(static_cast<double>(sink - at) / 1000.0);
  }
  for (const auto& [name, c] :
       {std::pair<const char*, const Columns&>{"first after START", first}, {"later", later}}) {
    std::printf("%s: %d boundaries, %d without a sound, %d sounded twice\n", name, c.count,
                c.misses, c.doubles);
    const std::pair<const char*, const std::vector<double>&> rows[] = {
        {"tick reads second 0", c.tick},        {"tick read -> PlaySoundW", c.share},
        {"  of it, stopping the last", c.stop}, {"  of it, the file layer", c.files},
        {"PlaySoundW called", c.play},          {"sound at the sink", c.sink}};
    for (const auto& [what, v] : rows) {
      std::printf("  %-26s n %4zu  min %7.2f  median %7.2f  p99 %7.2f  max %7.2f ms\n", what,
                  v.size(), bench::percentile(v, 0), bench::percentile(v, 50),
                  bench::percentile(v, 99), bench::percentile(v, 100));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t boundaries = 20;
  unsigned rate = 44100;
  std::string csv = "win32-timing.csv", onsets, summary;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--boundaries" && i + 1 < argc) {
      boundaries = static_cast<std::size_t>(std::atoll(argv[++i]));
    } else if (arg == "--rate" && i + 1 < argc) {
      rate = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (arg == "--csv" && i + 1 < argc) {
      csv = argv[++i];
    } else if (arg == "--onsets" && i + 1 < argc) {
      onsets = argv[++i];
    } else if (arg == "--summarise" && i + 1 < argc) {
      summary = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--boundaries N] [--rate HZ] [--csv FILE] [--onsets FILE] | "
                   "--summarise FILE\n",
                   argv[0]);
      return 2;
    }
  }
  if (!summary.empty()) return summarise(summary);
  // The CSV file's path is taken as given, before the run moves to its scratch folder.
  wchar_t full[MAX_PATH * 2] = {};
  const std::wstring wide(csv.begin(), csv.end());
  GetFullPathNameW(wide.c_str(), MAX_PATH * 2, full, nullptr);
  char narrow[MAX_PATH * 4] = {};
  WideCharToMultiByte(CP_ACP, 0, full, -1, narrow, sizeof narrow, nullptr, nullptr);
  return run_once(boundaries, rate, narrow, onsets);
}
