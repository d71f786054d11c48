// The local wall clock of the machine.
#pragma once

#include "window/clock.h"

namespace window::qt {

class SystemClock : public window::Clock {
 public:
  window::LocalTime now() override;
};

}  // namespace window::qt
