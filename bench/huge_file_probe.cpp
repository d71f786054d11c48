// How the real window copes with a clock.ini of 10 MB in three shapes: one line of 10 MB,
// 200,000 short lines, and random bytes. For each shape it prints, in milliseconds, the time
// from an empty folder to the first paint of the window, and how long each later operation holds
// the window's thread: a plain tick, a tick while the file's time stamp is still fresh, a
// registration, a deletion, a write-back, a repaint and a scroll of the list. Beside them stand
// the bare replace of the file's bytes through the file layer, and the rewrite of the file from
// the list as it stands (the list made into CP932 lines, then replaced): an operation that saves
// is measured against the rewrite. Each figure is the median of a few runs.
//
// Usage: porone_bench_huge [--runs N] [--megabytes M] [--shape WORD]   (WORD: long, lines, random)
#include <time.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "events/events.h"
#include "qt/qt_form.h"
#include "scheduler/scheduler.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "support/fake_form.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

using testing_support::FakeClock;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::Control;

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double time_ms(const std::function<void()>& work) {
  const double start = now_ms();
  work();
  return now_ms() - start;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// 7:31 on Monday, once, in CP932: the write-back has something to strike.
constexpr std::string_view once_line = "7:31,,\x8c\x8e,,,,,,\x92\x50\r\n";

std::string one_long_line(std::size_t size) {
  std::string bytes(once_line);
  std::string line = "7:30,,\x8c\x8e,,,,,,\x96\x88,";  // 7:30 月 毎, then the long tail
  std::mt19937 random(1);
  while (line.size() + 2 < size - bytes.size()) {
    // Kana and kanji of two bytes, with an ASCII letter now and then.
    if (random() % 8 == 0) {
      line += static_cast<char>('a' + random() % 26);
    } else {
      line += static_cast<char>(0x88 + random() % 0x18);
      line += static_cast<char>(0x40 + random() % 0x3f);
    }
  }
  bytes += line + "\r\n";
  return bytes;
}

// 200,000 lines of the registered form, each padded with a note in an eleventh cell to fill
// `size` between them.
std::string short_lines(std::size_t size) {
  constexpr std::size_t count = 200'000;
  std::string bytes(once_line);
  const std::string days =
      ",\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88";
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = std::to_string(i % 24) + ":" + std::to_string(i % 60) + days;
    const std::size_t room = size / count;
    if (line.size() + 3 < room) {
      const std::size_t note = room - line.size() - 3;
      line.push_back(',');
      line.append(note, 'n');
    }
    bytes += line + "\r\n";
  }
  return bytes;
}

std::string junk(std::size_t size) {
  std::string bytes(once_line);
  std::mt19937 random(2);
  while (bytes.size() < size) bytes += static_cast<char>(random());
  return bytes;
}

struct Shape {
  const char* name;
  std::string (*make)(std::size_t);
};

struct Figures {
  std::vector<double> open, tick, fresh_tick, replace, rewrite, registration, deletion, write_back,
      repaint, scroll;
  std::size_t items = 0;
};

void run_once(const Shape& shape, std::size_t size, Figures& figures) {
  TempFolder folder;
  const std::string bytes = shape.make(size);
  write_bytes("clock.ini", bytes);
  storage::SystemFiles files;
  storage::save_settings(
      files, {storage::default_hour_choices(), storage::default_minute_choices(), u"chime.wav"});
  FakeClock clock;
  clock.set(2026, 12, 21, 7, 29, 30);  // a Monday
  bench::CountingPlayer player;

  std::unique_ptr<qt::QtForm> form;
  figures.open.push_back(time_ms([&] {
    form = std::make_unique<qt::QtForm>(files, clock, player);
    form->show();
    form->repaint();
    QApplication::processEvents();
  }));
  figures.items = form->item_count(Control::on_List);
  auto* list = static_cast<QListView*>(form->control(Control::on_List));
  auto click = [&](Control c) { static_cast<QPushButton*>(form->control(c))->click(); };
  click(Control::str);

  // The stamp is fresh for two seconds after the file was last written; the open took long
  // enough that it no longer is.
  clock.time.second = 40;
  figures.tick.push_back(time_ms(
      [&] { events::tick(*form, form->shared(), form->files(), form->clock(), form->player()); }));

  const auto held = files.read(storage::clock_file_name);
  figures.replace.push_back(time_ms([&] { files.replace(storage::clock_file_name, held.bytes); }));
  const auto items = form->items(Control::on_List);
  figures.rewrite.push_back(
      time_ms([&] { storage::save_list(files, testing_support::own_record(), items); }));
  // The replace above is an edit from elsewhere as far as the window knows: it is followed.
  events::tick(*form, form->shared(), form->files(), form->clock(), form->player());

  static_cast<QComboBox*>(form->control(Control::Combo1))->setEditText(QStringLiteral("8"));
  static_cast<QComboBox*>(form->control(Control::on_time))->setEditText(QStringLiteral("15"));
  figures.registration.push_back(time_ms([&] { click(Control::save); }));
  clock.time.second = 41;
  figures.fresh_tick.push_back(time_ms(
      [&] { events::tick(*form, form->shared(), form->files(), form->clock(), form->player()); }));

  list->setCurrentIndex(list->model()->index(list->model()->rowCount() - 1, 0));
  figures.deletion.push_back(time_ms([&] { click(Control::del); }));

  click(Control::str);
  clock.set(2026, 12, 21, 7, 31, 0);
  figures.write_back.push_back(time_ms(
      [&] { events::tick(*form, form->shared(), form->files(), form->clock(), form->player()); }));

  figures.repaint.push_back(time_ms([&] { form->repaint(); }));
  figures.scroll.push_back(time_ms([&] {
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    form->repaint();
  }));
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  int runs = 3;
  std::size_t megabytes = 10;
  const char* only = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--megabytes") == 0) {
      megabytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
    }
    if (std::strcmp(argv[i], "--shape") == 0) only = argv[i + 1];
  }
  const Shape shapes[] = {
      {"one long line", one_long_line}, {"200,000 lines", short_lines}, {"random bytes", junk}};
  std::printf("clock.ini of %zu MB; milliseconds, median of %d runs\n", megabytes, runs);
  std::printf("%-14s %8s %6s %6s %6s %8s %8s %8s %8s %8s %8s %8s\n", "shape", "items", "open",
              "tick", "fresh", "replace", "rewrite", "register", "delete", "wrt-back", "repaint",
              "scroll");
  for (const auto& shape : shapes) {
    if (only && std::strstr(shape.name, only) == nullptr) continue;
    Figures f;
    for (int r = 0; r < runs; ++r) run_once(shape, megabytes * 1000 * 1000, f);
    std::printf("%-14s %8zu %6.0f %6.1f %6.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f\n",
                shape.name, f.items, median(f.open), median(f.tick), median(f.fresh_tick),
                median(f.replace), median(f.rewrite), median(f.registration), median(f.deletion),
                median(f.write_back), median(f.repaint), median(f.scroll));
    std::fflush(stdout);
  }
  return 0;
}
