#include "events/events.h"

#include "editing/editing.h"
#include "scheduler/scheduler.h"
#include "window/startup.h"

namespace events {

using window::Control;

bool click(Control c, window::Form& form, window::Shared& shared) {
  switch (c) {
    case Control::save:
      editing::save_Click(form, shared);
      return true;
    case Control::del:
      editing::del_Click(form, shared);
      return true;
    case Control::str:
      scheduler::str_Click(form, shared);
      return true;
    case Control::Command2:
      editing::Command2_Click(form, shared);
      return true;
    case Control::Command1:
      window::Command1_Click(form);
      return true;
    default:
      return false;  // no other control's clicks are handled
  }
}

void tick(window::Form& form, window::Shared& shared) { scheduler::Timer1_Timer(form, shared); }

int next_tick_in_ms(int millisecond) {
  return window::timer_interval_ms - millisecond + tick_offset_ms;
}

}  // namespace events
