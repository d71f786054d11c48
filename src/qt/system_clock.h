// The local wall clock of the machine.
#pragma once

#include <chrono>

#include "window/clock.h"

namespace window::qt {

// The local calendar reading of a moment of the system clock, to the millisecond.
window::LocalTime local_time(std::chrono::system_clock::time_point moment);

// Sleeps until the system clock's next second begins.
void wait_for_next_second();

class SystemClock : public window::Clock {
 public:
  window::LocalTime now() override;
  void wait_for_next_second() override { qt::wait_for_next_second(); }
};

}  // namespace window::qt
