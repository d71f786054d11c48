// The player of the window tests on both backends: it keeps the path of every sound started.
#pragma once

#include <string>
#include <vector>

#include "window/player.h"

namespace testing_support {

class RecordingPlayer : public window::Player {
 public:
  void play(const std::u16string& path) override { played.push_back(path); }
  std::vector<std::u16string> played;
};

}  // namespace testing_support
