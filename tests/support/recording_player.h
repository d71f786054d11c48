// The player of the tests: it keeps the path of every sound cued and started, and whether it
// was readied.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "window/player.h"

namespace testing_support {

class RecordingPlayer : public window::Player {
 public:
  void play(const std::u16string& path) override { played.push_back(path); }
  void prepare() override { prepared = true; }
  void cue(const std::u16string& path) override {
    cued.push_back(path);
    if (during_cue) during_cue();
  }

  std::vector<std::u16string> played;
  std::vector<std::u16string> cued;
  bool prepared = false;
  // Runs inside cue(), as a slow cue would, while the tick waits for its minute.
  std::function<void()> during_cue;
};

}  // namespace testing_support
