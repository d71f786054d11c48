// The local date and time from Windows.
#pragma once

#include "window/clock.h"

namespace win32 {

class SystemClock : public window::Clock {
 public:
  window::LocalTime now() override;
  void wait_for_second_after(const window::LocalTime& reading) override;
};

}  // namespace win32
