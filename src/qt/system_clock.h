// The local wall clock of the machine.
#pragma once

#include <chrono>

#include "window/clock.h"

namespace qt {

// The local calendar reading of a moment of the system clock, to the millisecond.
window::LocalTime local_time(std::chrono::system_clock::time_point moment);

class SystemClock : public window::Clock {
 public:
  window::LocalTime now() override;
  void wait_for_second_after(const window::LocalTime& reading) override;
};

}  // namespace qt
