// How the file operations and the scheduler's work grow with the number of entries: 1,000,
// 32,767 (the most the list can hold) and 100,000. The window's share is measured through the
// real Qt window on the offscreen platform, the files through the real file layer in a
// temporary folder (so save_list includes its fsync and rename).
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "events/events.h"
#include "plan/clock_list.h"
#include "qt/qt_form.h"
#include "scheduler/scheduler.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "storage/system_calls.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

using testing_support::FakeClock;
using testing_support::FakeForm;
using testing_support::TempFolder;

void entry_counts(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(32767)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
}

void report(benchmark::State& state, std::size_t bytes) {
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["file_KiB"] = static_cast<double>(bytes) / 1024.0;
}

std::size_t entries_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// ---- clock.ini as bytes, without the disk

void BM_parse_clock_lines(benchmark::State& state) {
  const std::string bytes = storage::format_clock_lines(bench::make_entries(entries_of(state)));
  for (auto _ : state) benchmark::DoNotOptimize(storage::parse_clock_lines(bytes));
  report(state, bytes.size());
}
BENCHMARK(BM_parse_clock_lines)->Apply(entry_counts);

void BM_format_clock_lines(benchmark::State& state) {
  const auto lines = bench::make_entries(entries_of(state));
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string bytes = storage::format_clock_lines(lines);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  report(state, size);
}
BENCHMARK(BM_format_clock_lines)->Apply(entry_counts);

// ---- load_list and save_list on the disk

void BM_load_list(benchmark::State& state) {
  TempFolder folder;
  storage::SystemFiles files;
  const auto lines = bench::make_entries(entries_of(state));
  if (!storage::save_list(files, testing_support::own_record(), lines))
    state.SkipWithError("cannot write clock.ini");
  for (auto _ : state)
    benchmark::DoNotOptimize(storage::load_list(files, testing_support::own_record()));
  report(state, storage::format_clock_lines(lines).size());
}
BENCHMARK(BM_load_list)->Apply(entry_counts);

void BM_save_list(benchmark::State& state) {
  TempFolder folder;
  storage::SystemFiles files;
  const auto lines = bench::make_entries(entries_of(state));
  for (auto _ : state) {
    if (!storage::save_list(files, testing_support::own_record(), lines))
      state.SkipWithError("cannot write clock.ini");
  }
  report(state, storage::format_clock_lines(lines).size());
}
BENCHMARK(BM_save_list)->Apply(entry_counts);

// ---- the scheduler on the toolkit-free core

struct CoreWindow {
  FakeForm form;
  plan::Shared shared;
  testing_support::TestFiles memory;

  explicit CoreWindow(std::size_t count) {
    form.file_system = &memory;
    form.lists[window::Control::on_List] = bench::make_entries(count);
    shared.wav_path = u"chime.wav";
  }
};

void BM_arming_core(benchmark::State& state) {
  CoreWindow core(entries_of(state));
  for (auto _ : state)
    scheduler::str_Click(core.form, core.shared, core.form.clock(), core.form.player());
  report(state, 0);
}
BENCHMARK(BM_arming_core)->Apply(entry_counts);

// ---- through the Qt window: what the user waits for

// The real window over a temporary folder holding hour.ini and a clock.ini of `count` entries.
struct QtWindow {
  TempFolder folder;
  storage::SystemFiles files;
  FakeClock clock;
  bench::CountingPlayer player;
  std::unique_ptr<qt::QtForm> form;

  explicit QtWindow(std::size_t count, std::vector<std::u16string> extra = {},
                    const storage::SystemCalls& calls = storage::real_system_calls())
      : files(calls) {
    auto lines = bench::make_entries(count);
    lines.insert(lines.end(), extra.begin(), extra.end());
    storage::save_list(files, testing_support::own_record(), lines);
    storage::save_settings(
        files, {storage::default_hour_choices(), storage::default_minute_choices(), u"chime.wav"});
    clock.set(2026, 12, 20, bench::free_hour, 17, 0);  // a Sunday
    form = std::make_unique<qt::QtForm>(files, clock, player);
    scheduler::str_Click(*form, form->shared(), form->clock(), form->player());
  }
  std::size_t file_size() { return files.read(storage::clock_file_name).bytes.size(); }
  // The same time of day one day later, so that every tick reads a minute not yet served.
  void next_day() { clock.time = window::add_milliseconds(clock.time, 86'400'000); }
  void next_week() { clock.time = window::add_milliseconds(clock.time, 7 * 86'400'000LL); }
  template <typename Widget>
  Widget* find(const char* name) {
    return form->findChild<Widget*>(name);
  }
};

// clock.ini as written a while ago, and known to the window so: a look is a look at its stamp
// only, as in every tick but those of the two seconds after a write (which read and hash the
// file, for a later edit could keep the same stamp).
void settle(QtWindow& window) {
  std::filesystem::last_write_time(
      storage::clock_file_name,
      std::filesystem::last_write_time(storage::clock_file_name) - std::chrono::seconds(10));
  plan::follow_clock_file(*window.form, window.form->shared(), window.form->files());
}

void BM_startup_window(benchmark::State& state) {
  QtWindow window(entries_of(state));
  for (auto _ : state) {
    qt::QtForm form(window.files, window.clock, window.player);
    benchmark::DoNotOptimize(&form);
  }
  report(state, window.file_size());
}
BENCHMARK(BM_startup_window)->Apply(entry_counts);

void BM_arming_window(benchmark::State& state) {
  QtWindow window(entries_of(state));
  for (auto _ : state)
    scheduler::str_Click(*window.form, window.form->shared(), window.form->clock(),
                         window.form->player());
  report(state, 0);
}
BENCHMARK(BM_arming_window)->Apply(entry_counts);

// A tick at second 0 of a minute that no entry lists: the walk over the whole table.
void BM_tick_walk_window(benchmark::State& state) {
  QtWindow window(entries_of(state));
  settle(window);
  for (auto _ : state) {
    window.next_day();
    events::tick(*window.form, window.form->shared(), window.form->files(), window.form->clock(),
                 window.form->player());
  }
  report(state, 0);
}
BENCHMARK(BM_tick_walk_window)->Apply(entry_counts);

// Any other tick: the label and the seconds only.
void BM_tick_plain_window(benchmark::State& state) {
  QtWindow window(entries_of(state));
  settle(window);
  window.clock.time.second = 30;
  for (auto _ : state)
    events::tick(*window.form, window.form->shared(), window.form->files(), window.form->clock(),
                 window.form->player());
  report(state, 0);
}
BENCHMARK(BM_tick_plain_window)->Apply(entry_counts);

// Debug_pc alone: the table written back to clock.ini.
void BM_write_back(benchmark::State& state) {
  QtWindow window(entries_of(state));
  for (auto _ : state)
    scheduler::Debug_pc(*window.form, window.form->shared(), window.form->files());
  report(state, window.file_size());
}
BENCHMARK(BM_write_back)->Apply(entry_counts);

// The list box filled anew with as many entries as it holds: the last step of every reload.
void BM_refill_list_window(benchmark::State& state) {
  QtWindow window(entries_of(state));
  const auto lines = bench::make_entries(entries_of(state), 2);
  for (auto _ : state) window.form->set_items(window::Control::on_List, lines);
  report(state, 0);
}
BENCHMARK(BM_refill_list_window)->Apply(entry_counts);

// A tick at the minute of one one-time entry: the walk, the write-back and the reload of the
// list. After its seventh day the entry is spent but, as designed, its row still writes the
// table back at its minute until the next START, so every iteration costs the same.
void BM_tick_one_time_window(benchmark::State& state) {
  QtWindow window(entries_of(state),
                  {bench::entry_line(bench::free_hour, 17, 0x7f, /*once=*/true)});
  for (auto _ : state) {
    window.next_day();
    events::tick(*window.form, window.form->shared(), window.form->files(), window.form->clock(),
                 window.form->player());
  }
  report(state, window.file_size());
}
BENCHMARK(BM_tick_one_time_window)->Apply(entry_counts);

// k one-time entries at the same minute among 32,767: each runs its own write-back and reload
// within the one tick.
void BM_tick_k_one_time_same_minute(benchmark::State& state) {
  const auto k = static_cast<std::size_t>(state.range(0));
  std::vector<std::u16string> once(k, bench::entry_line(bench::free_hour, 17, 0x7f, true));
  QtWindow window(32767 - k, once);
  for (auto _ : state) {
    window.next_day();
    events::tick(*window.form, window.form->shared(), window.form->files(), window.form->clock(),
                 window.form->player());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_tick_k_one_time_same_minute)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A tick at a minute that rows of every kind list, on Sundays and on other days, among 32,767
// entries: the weekly rows of the day sound, and with range 1 the one-time rows of other days
// are met as well. The same weekday every time, a week apart.
void BM_tick_mixed_minute_window(benchmark::State& state) {
  const bool with_once = state.range(0) == 1;
  std::vector<std::u16string> extra;
  for (int i = 0; i < 10; ++i) {
    extra.push_back(bench::entry_line(bench::free_hour, 17, 0x7e, /*once=*/false));
    if (with_once) extra.push_back(bench::entry_line(bench::free_hour, 17, 0x7e, /*once=*/true));
  }
  for (int i = 0; i < 5; ++i) extra.push_back(bench::entry_line(bench::free_hour, 17, 1, false));
  QtWindow window(32767 - extra.size(), extra);
  for (auto _ : state) {
    window.next_week();
    events::tick(*window.form, window.form->shared(), window.form->files(), window.form->clock(),
                 window.form->player());
  }
  state.counters["plays"] = static_cast<double>(window.player.plays);
}
BENCHMARK(BM_tick_mixed_minute_window)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The time the disk took in fsync since the counter was last cleared, in milliseconds: the
// disk's own wait, reported beside the window's work.
double fsync_ms = 0;
int timed_fsync(int fd) {
  const auto before = std::chrono::steady_clock::now();
  const int result = storage::real_system_calls().fsync(fd);
  fsync_ms +=
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  return result;
}

// The plan as a user keeps it, 32,767 entries of which one in five is one-time, armed and
// ticked at seconds 0 and 1 of each of `minutes` minutes (from midnight of a Monday). Each tick
// is timed on its own, whole (the write-back's replace of clock.ini included), and the disk's
// wait in fsync within it is taken out of it as the window's own work. The minutes make one
// iteration.
void tick_minutes(benchmark::State& state, int minutes, int (*fsync)(int)) {
  storage::SystemCalls calls = storage::real_system_calls();
  calls.fsync = fsync;
  QtWindow window(32767, {}, calls);
  window.clock.set(2026, 12, 21, 0, 0, 0);
  std::vector<double> own_ms;
  double longest = 0, longest_own = 0, longest_fsync = 0;
  int longest_minute = 0;
  auto timed_tick = [&](int minute) {
    fsync_ms = 0;
    const auto before = std::chrono::steady_clock::now();
    events::tick(*window.form, window.form->shared(), window.form->files(), window.form->clock(),
                 window.form->player());
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
            .count();
    if (took > longest) {
      longest = took;
      longest_minute = minute;
    }
    longest_own = std::max(longest_own, took - fsync_ms);
    longest_fsync = std::max(longest_fsync, fsync_ms);
    own_ms.push_back(took - fsync_ms);
  };
  for (auto _ : state) {
    for (int minute = 0; minute < minutes; ++minute) {
      timed_tick(minute);
      window.clock.time = window::add_milliseconds(window.clock.time, 1'000);
      timed_tick(minute);
      window.clock.time = window::add_milliseconds(window.clock.time, 59'000);
    }
  }
  double total = 0;
  for (const double t : own_ms) total += t;
  std::sort(own_ms.begin(), own_ms.end());
  state.counters["longest_tick_ms"] = longest;
  // The minute of the day that took longest: a stall of the disk shows as any minute.
  state.counters["longest_at_minute"] = longest_minute;
  // The window's own work, the fsync taken out: what a quick disk would leave.
  state.counters["longest_own_ms"] = longest_own;
  state.counters["p99_own_ms"] = own_ms[own_ms.size() * 99 / 100];
  state.counters["longest_fsync_ms"] = longest_fsync;
  // Both ticks of a minute together: the window's share of a minute's work.
  state.counters["mean_minute_own_ms"] = 2 * total / static_cast<double>(own_ms.size());
  state.counters["plays"] = static_cast<double>(window.player.plays);
  state.counters["file_KiB"] = static_cast<double>(window.file_size()) / 1024.0;
}

void BM_tick_every_minute_of_a_day_window(benchmark::State& state) {
  tick_minutes(state, 1440, timed_fsync);
}
BENCHMARK(BM_tick_every_minute_of_a_day_window)->Iterations(1)->Unit(benchmark::kMillisecond);

// A disk that holds every fsync up for 100 ms, as a busy or failing disk does now and then: the
// window waits for it, and the window's own share stays as on a quick disk.
int stalling_fsync(int fd) {
  const auto before = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int result = storage::real_system_calls().fsync(fd);
  fsync_ms +=
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  return result;
}

void BM_tick_an_hour_on_a_stalling_disk_window(benchmark::State& state) {
  tick_minutes(state, 60, stalling_fsync);
}
BENCHMARK(BM_tick_an_hour_on_a_stalling_disk_window)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory of this process (the real window and its plan), in MiB.
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The window armed with 32,767 entries, and ten one-time write-backs of the whole file: what
// stays resident after the first and after the tenth.
void BM_memory_over_ten_write_backs_window(benchmark::State& state) {
  std::vector<std::u16string> once;
  once.reserve(10);
  for (int m = 0; m < 10; ++m) once.push_back(bench::entry_line(bench::free_hour, m, 0x7f, true));
  QtWindow window(32767 - once.size(), once);
  std::vector<double> after;
  after.reserve(10);
  for (auto _ : state) {
    for (int m = 0; m < 10; ++m) {
      window.clock.set(2026, 12, 21, bench::free_hour, m, 0);  // a Monday
      events::tick(*window.form, window.form->shared(), window.form->files(), window.form->clock(),
                   window.form->player());
      after.push_back(resident_mib());
    }
  }
  state.counters["rss_after_first_MiB"] = after.front();
  state.counters["rss_after_tenth_MiB"] = after.back();
  state.counters["rss_most_MiB"] = *std::max_element(after.begin(), after.end());
  state.counters["plays"] = static_cast<double>(window.player.plays);
}
BENCHMARK(BM_memory_over_ten_write_backs_window)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- editing at scale: a click on the button until clock.ini is rewritten

// Registers an entry at a time no other entry has, then deletes it again; only the click
// named is timed.
void edit_through_window(benchmark::State& state, bool time_register) {
  QtWindow window(entries_of(state));
  window.find<QComboBox>("Combo1")->setEditText(QStringLiteral("3"));
  window.find<QComboBox>("on_time")->setEditText(QStringLiteral("17"));
  auto* save = window.find<QAbstractButton>("save");
  auto* del = window.find<QAbstractButton>("del");
  auto* list = window.find<QAbstractItemView>("on_List");
  auto remove_last = [&] {
    list->setCurrentIndex(list->model()->index(list->model()->rowCount() - 1, 0));
    del->click();
  };
  for (auto _ : state) {
    if (time_register) {
      save->click();
      state.PauseTiming();
      remove_last();
      state.ResumeTiming();
    } else {
      state.PauseTiming();
      save->click();
      state.ResumeTiming();
      remove_last();
    }
  }
  if (window.form->item_count(window::Control::on_List) != entries_of(state)) {
    state.SkipWithError("the list did not come back to its size");
  }
  report(state, window.file_size());
}
void BM_register_window(benchmark::State& state) { edit_through_window(state, true); }
BENCHMARK(BM_register_window)->Apply(entry_counts);
void BM_delete_window(benchmark::State& state) { edit_through_window(state, false); }
BENCHMARK(BM_delete_window)->Apply(entry_counts);

// What an edit cannot do without: the same bytes written to clock.ini as every save writes
// them (a temporary file, fsync, rename).
void BM_plain_rewrite(benchmark::State& state) {
  TempFolder folder;
  storage::SystemFiles files;
  const std::string bytes = storage::format_clock_lines(bench::make_entries(entries_of(state)));
  double longest = 0;
  for (auto _ : state) {
    const auto before = std::chrono::steady_clock::now();
    if (!files.replace(storage::clock_file_name, bytes)) {
      state.SkipWithError("cannot write clock.ini");
    }
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - before;
    longest = std::max(longest, took.count());
  }
  // The disk's own stalls: what any tick that writes may meet.
  state.counters["longest_ms"] = longest;
  report(state, bytes.size());
}
BENCHMARK(BM_plain_rewrite)->Apply(entry_counts);

}  // namespace

int main(int argc, char** argv) {
  // No display is needed: the figures are of the work, not of drawing on a screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
