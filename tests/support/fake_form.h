// A window without a toolkit: the controls as plain values, the clock set by the test, boxes
// recorded, and the recording player beside it. Files are the real ones of the current directory
// unless a test puts another FileSystem in.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "storage/file_system.h"
#include "support/test_files.h"
#include "window/clock.h"
#include "window/form.h"

#include "support/recording_player.h"

namespace testing_support {

class FakeClock : public window::Clock {
 public:
  window::LocalTime time{2026, 12, 21, 7, 29, 59, 5};  // a Monday
  window::LocalTime now() override { return time; }
  // A wait for the next second ends this many milliseconds into it; with -1 it ends at once,
  // before the second has begun. A wait that finds the second over already ends at once.
  int wait_ends_at_ms = 0;
  int waits = 0;
  std::function<void()> during_wait;  // what the world does while the tick waits
  void wait_for_second_after(const window::LocalTime& reading) override {
    ++waits;
    if (during_wait) during_wait();
    if (window::same_second(time, reading) && wait_ends_at_ms >= 0) {
      time = window::add_milliseconds(time, 1000 - time.millisecond + wait_ends_at_ms);
    }
  }
  void set(int y, int mo, int d, int h, int mi, int s, int ms = 5) {
    time = {y, mo, d, h, mi, s, ms};
  }
};

class FakeForm : public window::Form {
 public:
  FakeForm() {
    for (const auto& layout : window::control_specs()) {
      captions[layout.id] = std::u16string(layout.caption);
      checked[layout.id] = layout.checked;
    }
  }

  std::u16string text(window::Control c) const override { return captions.at(c); }
  void set_caption(window::Control c, std::u16string_view caption) override {
    captions[c] = std::u16string(caption);
  }
  bool is_checked(window::Control c) const override { return checked.at(c); }
  void add_item(window::Control c, std::u16string_view item) override {
    lists[c].emplace_back(item);
  }
  void set_items(window::Control c, const std::vector<std::u16string>& items) override {
    lists[c] = items;
    if (c == window::Control::on_List) selected.reset();
  }
  std::vector<std::u16string> items(window::Control c) const override {
    auto found = lists.find(c);
    return found == lists.end() ? std::vector<std::u16string>{} : found->second;
  }
  std::size_t item_count(window::Control c) const override { return items(c).size(); }
  std::optional<std::size_t> selected_index(window::Control) const override { return selected; }
  void remove_item(window::Control c, std::size_t position) override {
    auto& list = lists[c];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    selected.reset();
  }
  void show_msg(std::u16string_view prompt) override {
    messages.emplace_back(prompt);
    if (during_msg) during_msg();
  }
  void show_notice(std::u16string_view text) override { notices.emplace_back(text); }
  std::u16string open_file_dialog(std::u16string_view initial_name,
                                  std::u16string_view filter) override {
    dialog_calls.push_back({std::u16string(initial_name), std::u16string(filter)});
    if (dialog_answers.empty()) return u"";
    std::u16string answer = dialog_answers.front();
    dialog_answers.pop_front();
    return answer;
  }
  void unload() override { unloaded = true; }
  // What a window hands its handlers beside itself.
  window::Clock& clock() { return fake_clock; }
  window::Player& player() { return fake_player; }
  storage::FileSystem& files() const { return *file_system; }

  std::map<window::Control, std::u16string> captions;
  std::map<window::Control, bool> checked;
  std::map<window::Control, std::vector<std::u16string>> lists;
  std::optional<std::size_t> selected;
  std::vector<std::u16string> messages;
  std::vector<std::u16string> notices;
  std::function<void()> during_msg;
  struct DialogCall {
    std::u16string initial_name, filter;
  };
  std::vector<DialogCall> dialog_calls;
  std::deque<std::u16string> dialog_answers;
  bool unloaded = false;
  FakeClock fake_clock;
  RecordingPlayer fake_player;
  // The real files, with looks that a test can move on in time (TestFiles::let_settle).
  TestFiles system_files{TestFiles::Backing::disk};
  storage::FileSystem* file_system = &system_files;
};

}  // namespace testing_support
