// How the window fares while the sound server hangs and while the sound files are hostile: the
// real Qt window, its timer and the program's player, with a plan that lists every minute and a
// clock that reaches a new minute every few seconds of real time. The sound server (a private
// one, started by bench/hung_sound.sh) is stopped with SIGSTOP for a stretch of signals and then
// continued; before that, each signal names one of a row of hostile files.
//
// Prints one line per signal (how late the tick called the player, how long play() took, when
// the player was done with the sound) and the figures of the whole run: the longest the window's
// event loop went without turning, the longest gap between two changes of the clock label, and
// the signals missed.
//
// Usage: porone_bench_hung_sound --server-pid PID [--segment-s S] [--files N] [--stopped N]
//                                [--after N]
// (N files: the first N of the row, the chime first; all of them unless told)
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/shifted_clock.h"
#include "qt/fonts.h"
#include "qt/pulse_player.h"
#include "qt/qt_form.h"
#include "scheduler/scheduler.h"
#include "storage/schedule_files.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/wav_file.h"

namespace {

using bench::real_us;
using bench::ShiftedClock;

// Each segment of real time holds one minute boundary, 0.5 s after the segment starts.
constexpr std::int64_t boundary_in_segment_us = 500'000;

using testing_support::pcm16;
using testing_support::wav_file;
using testing_support::wav_header;

// A square tone of 441 Hz at 44.1 kHz, loud from its first sample.
std::string tone(int frames) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    samples[static_cast<std::size_t>(i)] = (i / 50) % 2 ? 9000 : -9000;
  return pcm16(samples);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

struct Sound {
  const char* what;
  std::u16string path;
};

// The chime, then one hostile file per signal, each made here.
std::vector<Sound> sounds(const std::filesystem::path& folder) {
  write_file(folder / "chime.wav", wav_file(44100, 1, tone(44100 / 2)));
  write_file(folder / "rate_1.wav", wav_header(1, 1, 200) + tone(100));
  write_file(folder / "rate_1e9.wav", wav_header(1'000'000'000, 1, 2000) + tone(1000));
  write_file(folder / "channels_255.wav", wav_header(44100, 255, 5100) + tone(2550));
  // A gigabyte of sound, sparse on the disk: a short tone and then silence.
  write_file(folder / "huge.wav", wav_header(44100, 2, 0x40000000) + tone(4000));
  std::filesystem::resize_file(folder / "huge.wav", (std::uintmax_t{1} << 30) + 44);
  write_file(folder / "truncated.wav", wav_header(44100, 1, 88200) + tone(500));
  ::mkfifo((folder / "pipe.wav").c_str(), 0600);
  return {{"chime", u"chime.wav"},
          {"rate 1 Hz", u"rate_1.wav"},
          {"rate 1e9 Hz", u"rate_1e9.wav"},
          {"255 channels", u"channels_255.wav"},
          {"1 GiB", u"huge.wav"},
          {"truncated", u"truncated.wav"},
          {"FIFO", u"pipe.wav"},
          {"/dev/zero", u"/dev/zero"},
          {"missing", u"missing.wav"}};
}

struct Signal {
  std::string file;
  std::string server;
  std::int64_t boundary = 0;
  double late_ms = -1;    // from the boundary to the player's play()
  double call_ms = -1;    // inside play()
  double done_s = -1;     // from play() until the player was done with the sound
  bool replaced = false;  // the next signal came first
};

class ProbePlayer : public window::Player {
 public:
  ProbePlayer(const ShiftedClock& clock, std::vector<Signal>& record)
      : clock_(clock), record_(record) {}
  void prepare() override { player_.prepare(); }
  void play(const std::u16string&) override {
    const std::int64_t before = real_us();
    player_.play(path_);
    const std::int64_t after = real_us();
    const std::int64_t k = clock_.segment_of(before);
    if (k < 0 || k >= static_cast<std::int64_t>(record_.size())) return;
    if (current_ && current_->done_s < 0) current_->replaced = true;
    Signal& s = record_[static_cast<std::size_t>(k)];
    s.boundary = k;
    s.late_ms = static_cast<double>(before - clock_.boundary_us(k)) / 1000.0;
    s.call_ms = static_cast<double>(after - before) / 1000.0;
    current_ = &s;
    started_us_ = before;
  }
  // Called from the window's loop: notes when the player has finished with the newest sound.
  void poll() {
    if (current_ && current_->done_s < 0 && !current_->replaced && !player_.playing()) {
      current_->done_s = static_cast<double>(real_us() - started_us_) / 1e6;
    }
  }
  void set_path(std::u16string path) { path_ = std::move(path); }
  qt::PulsePlayer& player() { return player_; }

 private:
  const ShiftedClock& clock_;
  std::vector<Signal>& record_;
  qt::PulsePlayer player_;
  std::u16string path_;
  Signal* current_ = nullptr;
  std::int64_t started_us_ = 0;
};

int run(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  pid_t server = 0;
  std::int64_t segment_s = 5;
  std::int64_t stopped = 12, after = 4, file_count = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const long long value = std::atoll(argv[i + 1]);
    if (arg == "--server-pid") {
      server = static_cast<pid_t>(value);
    } else if (arg == "--segment-s") {
      segment_s = std::clamp<long long>(value, 2, 30);
    } else if (arg == "--files") {
      file_count = value;
    } else if (arg == "--stopped") {
      stopped = value;
    } else if (arg == "--after") {
      after = value;
    } else {
      server = 0;
      break;
    }
  }
  if (server <= 0 || argc % 2 == 0) {
    std::fprintf(
        stderr,
        "usage: %s --server-pid PID [--segment-s S] [--files N] [--stopped N] [--after N]\n",
        argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  qt::install_font_stand_ins();
  testing_support::TempFolder folder;
  const std::vector<Sound> files = sounds(folder.path());

  // Signals: each file once with the server running, then `stopped` with it stopped (the
  // chime), then `after` once it runs again.
  const auto all = static_cast<std::int64_t>(files.size());
  const std::int64_t hostile = file_count < 0 ? all : std::min(file_count, all);
  const std::int64_t stop_at = hostile, continue_at = hostile + stopped;
  const std::int64_t boundaries = continue_at + after;
  std::vector<Signal> record(static_cast<std::size_t>(boundaries));
  for (std::int64_t k = 0; k < boundaries; ++k) {
    Signal& s = record[static_cast<std::size_t>(k)];
    s.file = k < hostile ? files[static_cast<std::size_t>(k)].what : "chime";
    s.server = k < stop_at ? "running" : k < continue_at ? "stopped" : "continued";
  }

  const std::int64_t now = real_us();
  ShiftedClock clock((now / 1'000'000 + 2) * 1'000'000 + 500'000, segment_s,
                     boundary_in_segment_us);
  testing_support::TestFiles memory;
  storage::save_list(memory, testing_support::own_record(), bench::every_minute());
  storage::save_settings(
      memory, {storage::default_hour_choices(), storage::default_minute_choices(), u"chime.wav"});
  ProbePlayer player(clock, record);
  qt::QtForm form(memory, clock, player);
  form.show();
  scheduler::str_Click(form, form.shared(), form.clock(), form.player());
  auto* label = qobject_cast<QLabel*>(form.control(window::Control::nou_t));

  // Every 10 ms: how long since the loop last turned, whether the label changed, which file the
  // next signal names, and when the server is stopped and continued.
  double longest_stall_ms = 0, longest_label_gap_ms = 0;
  std::int64_t last_turn = real_us(), last_label_change = last_turn;
  QString last_label = label ? label->text() : QString();
  bool server_stopped = false, server_continued = false;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const std::int64_t t = real_us();
    longest_stall_ms = std::max(longest_stall_ms, static_cast<double>(t - last_turn) / 1000.0 - 10);
    last_turn = t;
    if (label && label->text() != last_label) {
      last_label = label->text();
      longest_label_gap_ms =
          std::max(longest_label_gap_ms, static_cast<double>(t - last_label_change) / 1000.0);
      last_label_change = t;
    }
    player.poll();
    const std::int64_t k = std::clamp<std::int64_t>(clock.segment_of(t), 0, boundaries - 1);
    player.set_path(files[static_cast<std::size_t>(k < hostile ? k : 0)].path);
    // Stopped half a second before its first signal, continued halfway between two record.
    if (!server_stopped && t >= clock.boundary_us(stop_at) - 500'000) {
      ::kill(server, SIGSTOP);
      server_stopped = true;
    }
    if (!server_continued && t >= clock.boundary_us(continue_at) - segment_s * 500'000) {
      ::kill(server, SIGCONT);
      server_continued = true;
    }
  });
  probe.start(10);
  // The last sounds get a few segments to play out.
  const std::int64_t end_us = clock.boundary_us(boundaries + 2);
  QTimer::singleShot(static_cast<int>((end_us - real_us()) / 1000), qApp, &QCoreApplication::quit);
  QApplication::exec();
  if (!server_continued) ::kill(server, SIGCONT);

  std::printf(
      "segment %lld s: a minute boundary every %lld s; server stopped from signal %lld "
      "to %lld\n",
      static_cast<long long>(segment_s), static_cast<long long>(segment_s),
      static_cast<long long>(stop_at), static_cast<long long>(continue_at - 1));
  std::printf("%3s  %-10s %-13s %12s %12s  %s\n", "#", "server", "file", "tick late ms",
              "play() ms", "player done");
  int missed = 0;
  double latest_ms = 0, longest_call_ms = 0;
  for (const Signal& s : record) {
    if (s.late_ms < 0) {
      ++missed;
      std::printf("%3lld  %-10s %-13s %12s\n", static_cast<long long>(&s - record.data()),
                  s.server.c_str(), s.file.c_str(), "missed");
      continue;
    }
    latest_ms = std::max(latest_ms, s.late_ms);
    longest_call_ms = std::max(longest_call_ms, s.call_ms);
    char done[48];
    if (s.replaced) {
      std::snprintf(done, sizeof done, "replaced by the next signal");
    } else if (s.done_s < 0) {
      std::snprintf(done, sizeof done, "still busy at the end");
    } else {
      std::snprintf(done, sizeof done, "after %.2f s", s.done_s);
    }
    std::printf("%3lld  %-10s %-13s %12.1f %12.3f  %s\n", static_cast<long long>(s.boundary),
                s.server.c_str(), s.file.c_str(), s.late_ms, s.call_ms, done);
  }
  std::printf("signals %lld  missed %d  latest tick %.1f ms  longest play() %.3f ms\n",
              static_cast<long long>(boundaries), missed, latest_ms, longest_call_ms);
  std::printf(
      "window: longest stall of the event loop %.1f ms; longest gap between clock label "
      "changes %.1f ms\n",
      longest_stall_ms, longest_label_gap_ms);
  // The peak includes the gigabyte file's turn, which streams.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) != 0) continue;
    std::printf("peak resident memory of the probe: %s\n",
                line.substr(line.find_first_not_of(" \t", 6)).c_str());
  }
  std::fflush(stdout);
  // A worker stuck in the server is not waited for (the player says how long it waits).
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hung_sound: %s\n", error.what());
    return 1;
  }
}
