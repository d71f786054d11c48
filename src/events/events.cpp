#include "events/events.h"

#include "editing/editing.h"
#include "plan/startup.h"
#include "scheduler/scheduler.h"

namespace events {

using window::Control;

namespace {

// Runs an event's handler; after one that saved clock.ini, the memory of its whole-file copies
// goes back to the system (at 32,767 entries, 12 MiB that would otherwise stay).
template <typename Handler>
void saving(plan::Shared& shared, Handler handler) {
  const unsigned long saves = shared.clock_file.saves();
  handler();
  if (shared.clock_file.saves() != saves) storage::give_back_memory();
}

}  // namespace

void load(window::Form& form, plan::Shared& shared, storage::FileSystem& files,
          window::Clock& clock) {
  plan::Form_Load(form, shared, files, clock);
}

bool unload(window::Form& form, plan::Shared& shared, storage::FileSystem& files) {
  scheduler::before_end(form, shared, files);
  return plan::Form_Unload(form);
}

bool click(Control c, window::Form& form, plan::Shared& shared, storage::FileSystem& files,
           window::Clock& clock, window::Player& player) {
  switch (c) {
    case Control::save:
      saving(shared, [&] { editing::save_Click(form, shared, files); });
      return true;
    case Control::del:
      saving(shared, [&] { editing::del_Click(form, shared, files); });
      return true;
    case Control::str:
      scheduler::str_Click(form, shared, clock, player);
      return true;
    case Control::Command2:
      editing::Command2_Click(form, shared, files);
      return true;
    case Control::Command1:
      plan::Command1_Click(form);
      return true;
    default:
      return false;  // no other control's clicks are handled
  }
}

void tick(window::Form& form, plan::Shared& shared, storage::FileSystem& files,
          window::Clock& clock, window::Player& player) {
  saving(shared, [&] { scheduler::Timer1_Timer(form, shared, files, clock, player); });
}

int next_tick_in_ms(const plan::Shared& shared, const window::LocalTime& now) {
  const int to_next_second = window::ms_per_second - now.millisecond;
  if (scheduler::next_tick_leads_minute(shared, now.second) &&
      to_next_second > scheduler::minute_lead_ms) {
    return to_next_second - scheduler::minute_lead_ms;
  }
  return to_next_second + tick_offset_ms;
}

}  // namespace events
