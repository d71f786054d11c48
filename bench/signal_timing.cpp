// How late the signal starts after the wall clock's minute boundary, through the real Qt window,
// its timer and the event loop, and beside it the free-running design: a coarse 1000 ms timer
// started at an arbitrary moment that walks the table on every tick reading second 0 and
// remembers nothing.
//
// The clock is the machine's own clock shifted by whole seconds: every 3 s of real time it jumps
// 57 s forward, so a minute boundary comes every 3 s while the fraction of the second stays
// the real one (the phase that the timers work against), and the tick reads the last second
// of each minute as it would on the real clock. Boundary k lies 1.5 s into the k-th 3 s segment
// of real time, so the latency of a start is simply its time into its segment minus 1.5 s.
//
// With --split FILE the window plays chime.wav of the current folder through the program's own
// player, to whatever sound server the environment names, and FILE gets a line for each
// boundary: its real time, when the tick read second 0 and when the sound was asked for
// (play()), in microseconds of the real clock, for bench/sound_split.sh to set beside the
// moment the sound reached the server. The free-running design is then left out.
//
// Usage: porone_bench_timing [--boundaries N] [--baselines M] [--csv FILE] [--busy-only]
//                            [--split FILE]
// Prints one line of figures per design and load; --csv also writes every latency.
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/shifted_clock.h"
#include "qt/fonts.h"
#include "qt/pulse_player.h"
#include "qt/qt_form.h"
#include "scheduler/scheduler.h"
#include "storage/schedule_files.h"
#include "support/fake_form.h"
#include "support/test_files.h"

namespace {

constexpr std::int64_t segment_s = 3;
constexpr std::int64_t segment_us = segment_s * 1'000'000;
constexpr std::int64_t boundary_in_segment_us = 1'500'000;

using bench::real_us;
using bench::ShiftedClock;

// The starts of one design: the latency of each and how many fell in each boundary's segment.
struct Record {
  std::vector<double> latency_ms;
  std::map<std::int64_t, int> starts_per_boundary;

  void start(const ShiftedClock& clock, std::int64_t boundaries) {
    const std::int64_t since = real_us() - clock.start_us();
    if (since < 0) return;
    const std::int64_t k = since / segment_us;
    if (k >= boundaries) return;
    ++starts_per_boundary[k];
    latency_ms.push_back(static_cast<double>(since - k * segment_us - boundary_in_segment_us) /
                         1000.0);
  }
};

// Records each play(); hands every call on to `sound` when there is one.
class RecordingPlayer : public window::Player {
 public:
  RecordingPlayer(Record& record, const ShiftedClock& clock, std::int64_t boundaries,
                  window::Player* sound)
      : record_(record), clock_(clock), boundaries_(boundaries), sound_(sound) {}
  void play(const std::u16string& path) override {
    record_.start(clock_, boundaries_);
    played_us.push_back(real_us());
    if (sound_) sound_->play(path);
  }
  void prepare() override {
    if (sound_) sound_->prepare();
  }
  void cue(const std::u16string& path) override {
    if (sound_) sound_->cue(path);
  }
  std::vector<std::int64_t> played_us;

 private:
  Record& record_;
  const ShiftedClock& clock_;
  std::int64_t boundaries_;
  window::Player* sound_;
};

// The free-running design: a coarse timer of 1000 ms and a tick that forgets what it served.
class FreeRunning {
 public:
  FreeRunning(ShiftedClock& clock, Record& record, std::int64_t boundaries, int phase_ms)
      : clock_(clock), record_(record), boundaries_(boundaries) {
    form_.file_system = &files_;
    form_.lists[window::Control::on_List] = bench::every_minute();
    shared_.wav_path = u"chime.wav";
    scheduler::str_Click(form_, shared_, form_.clock(), player_);
    timer_.setTimerType(Qt::CoarseTimer);
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    QTimer::singleShot(phase_ms, Qt::PreciseTimer, &timer_, [this] { timer_.start(); });
  }

 private:
  class Player : public window::Player {
   public:
    std::function<void()> on_play;
    void play(const std::u16string&) override { on_play(); }
  };

  void tick() {
    form_.fake_clock.time = clock_.now();
    player_.on_play = [this] { record_.start(clock_, boundaries_); };
    // Only a tick reading second 0 walks the table, and nothing is remembered from one tick to
    // the next.
    if (form_.fake_clock.time.second != 0) {
      form_.set_caption(window::Control::nou_t, window::clock_text(form_.fake_clock.time));
      return;
    }
    shared_.tick = {};
    scheduler::Timer1_Timer(form_, shared_, form_.files(), form_.clock(), player_);
  }

  ShiftedClock& clock_;
  Record& record_;
  std::int64_t boundaries_;
  testing_support::FakeForm form_;
  Player player_;
  plan::Shared shared_;
  testing_support::TestFiles files_;
  QTimer timer_;
};

struct Summary {
  std::size_t starts = 0;
  std::int64_t misses = 0, doubles = 0;
  double median = NAN, p99 = NAN, max = NAN;
};

Summary summarise(const std::vector<const Record*>& records, std::int64_t boundaries) {
  Summary s;
  std::vector<double> all;
  for (const Record* r : records) {
    all.insert(all.end(), r->latency_ms.begin(), r->latency_ms.end());
    for (std::int64_t k = 0; k < boundaries; ++k) {
      const auto found = r->starts_per_boundary.find(k);
      const int n = found == r->starts_per_boundary.end() ? 0 : found->second;
      if (n == 0) ++s.misses;
      if (n > 1) s.doubles += n - 1;
    }
  }
  s.starts = all.size();
  s.median = bench::percentile(all, 50);
  s.p99 = bench::percentile(all, 99);
  s.max = bench::percentile(all, 100);
  return s;
}

// Spinning threads on every core, for as long as the object lives.
class BusyCores {
 public:
  explicit BusyCores(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        volatile std::uint64_t sink = 0;
        while (!stop_.load(std::memory_order_relaxed)) sink = sink + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

struct Options {
  std::int64_t boundaries = 100;
  int baselines = 8;
  std::string csv;
  bool busy_only = false;
  std::string split;
};

void run_pass(const char* load, const Options& options, std::ofstream* csv) {
  // The segments start at a real .500, at least a second from now.
  const std::int64_t now = real_us();
  const std::int64_t start = (now / 1'000'000 + 2) * 1'000'000 + 500'000;
  ShiftedClock clock(start, segment_s, boundary_in_segment_us);
  // The real time of the first reading of second 0 in each segment.
  std::map<std::int64_t, std::int64_t> ticks;
  const bool split = !options.split.empty();
  if (split)
    clock.on_second_0 = [&](std::int64_t real) { ticks.emplace(clock.segment_of(real), real); };

  testing_support::TestFiles files;
  storage::save_list(files, testing_support::own_record(), bench::every_minute());
  storage::save_settings(
      files, {storage::default_hour_choices(), storage::default_minute_choices(), u"chime.wav"});
  Record precise;
  std::optional<qt::PulsePlayer> sound;
  if (split) sound.emplace();  // plays chime.wav of the current folder
  RecordingPlayer player(precise, clock, options.boundaries, sound ? &*sound : nullptr);
  auto form = std::make_unique<qt::QtForm>(files, clock, player);
  form->show();
  scheduler::str_Click(*form, form->shared(), form->clock(), form->player());

  // Each free-running timer is a window of its own, started at its own moment.
  std::vector<Record> coarse(static_cast<std::size_t>(split ? 0 : options.baselines));
  std::mt19937 random(static_cast<std::uint32_t>(now));
  std::uniform_int_distribution<int> phase(0, 999);
  std::vector<std::unique_ptr<FreeRunning>> baselines;
  baselines.reserve(coarse.size());
  for (auto& record : coarse) {
    baselines.push_back(
        std::make_unique<FreeRunning>(clock, record, options.boundaries, phase(random)));
  }

  const std::int64_t end_us = start + options.boundaries * segment_us + 200'000;
  QTimer::singleShot(static_cast<int>((end_us - real_us()) / 1000), qApp, &QCoreApplication::quit);
  QApplication::exec();

  if (split) {
    std::ofstream out(options.split);
    out << "boundary_us,tick_us,play_us\n";
    for (std::int64_t k = 0; k < options.boundaries; ++k) {
      const std::int64_t boundary = start + k * segment_us + boundary_in_segment_us;
      const auto tick = ticks.find(k);
      const auto played = std::find_if(player.played_us.begin(), player.played_us.end(),
                                       [&](std::int64_t t) { return t >= boundary - 500'000; });
      out << boundary << ',' << (tick == ticks.end() ? 0 : tick->second) << ','
          << (played == player.played_us.end() ? 0 : *played) << '\n';
    }
  }
  std::vector<const Record*> coarse_records;
  coarse_records.reserve(coarse.size());
  for (const auto& record : coarse) coarse_records.push_back(&record);
  const struct {
    const char* name;
    const char* key;
    std::vector<const Record*> records;
  } designs[] = {{"re-armed precise timer (the window)", "window", {&precise}},
                 {"free-running coarse 1000 ms", "baseline", coarse_records}};
  for (const auto& d : designs) {
    const Summary s = summarise(d.records, options.boundaries);
    std::printf(
        "%-5s %-36s boundaries %5lld  starts %5zu  misses %4lld  doubles %4lld"
        "  median %7.1f ms  p99 %7.1f ms  max %7.1f ms\n",
        load, d.name, static_cast<long long>(options.boundaries * std::ssize(d.records)), s.starts,
        static_cast<long long>(s.misses), static_cast<long long>(s.doubles), s.median, s.p99,
        s.max);
    if (csv) {
      for (const Record* r : d.records) {
        for (double v : r->latency_ms) *csv << load << ',' << d.key << ',' << v << '\n';
      }
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--boundaries" && i + 1 < argc) {
      options.boundaries = std::atoll(argv[++i]);
    } else if (arg == "--baselines" && i + 1 < argc) {
      options.baselines = std::atoi(argv[++i]);
    } else if (arg == "--csv" && i + 1 < argc) {
      options.csv = argv[++i];
    } else if (arg == "--busy-only") {
      options.busy_only = true;
    } else if (arg == "--split" && i + 1 < argc) {
      options.split = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--boundaries N] [--baselines M] [--csv FILE] [--busy-only] "
                   "[--split FILE]\n",
                   argv[0]);
      return 2;
    }
  }
  QApplication app(argc, argv);
  qt::install_font_stand_ins();
  std::ofstream csv_file;
  if (!options.csv.empty()) {
    csv_file.open(options.csv);
    csv_file << "load,design,latency_ms\n";
  }
  std::ofstream* csv = options.csv.empty() ? nullptr : &csv_file;
  if (!options.busy_only) run_pass("idle", options, csv);
  if (!options.split.empty()) return 0;
  {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    BusyCores busy(cores);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run_pass("busy", options, csv);
  }
  return 0;
}
