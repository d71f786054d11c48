// What both window backends do the same with the events they receive: what the window's
// loading and unloading run, which handler a button's click runs, what a tick runs, and when the
// next tick is due. A backend only turns its toolkit's events into these calls, handing over
// the window, the shared values, the files, the clock and the sound player.
#pragma once

#include "plan/shared.h"
#include "storage/file_system.h"
#include "window/clock.h"
#include "window/form.h"
#include "window/form_table.h"
#include "window/player.h"

namespace events {

// The window is being created: fills it from hour.ini and clock.ini.
void load(window::Form& form, plan::Shared& shared, storage::FileSystem& files,
          window::Clock& clock);
// The window is being closed: a write-back still owed is tried once more; returns whether to
// cancel the closing (never).
bool unload(window::Form& form, plan::Shared& shared, storage::FileSystem& files);

// Runs the Click handler of the button `c`. Returns false, and runs nothing, for a control that
// has no Click handler.
bool click(window::Control c, window::Form& form, plan::Shared& shared, storage::FileSystem& files,
           window::Clock& clock, window::Player& player);

// Runs the timer's handler; the backend then arms the timer again with next_tick_in_ms.
void tick(window::Form& form, plan::Shared& shared, storage::FileSystem& files,
          window::Clock& clock, window::Player& player);

// Each tick fires this long after the next wall-clock second begins, so that every tick reads a
// new second even when the timer fires a little early; while the plan is armed, the tick that
// is to read a minute's second 0 fires scheduler::minute_lead_ms before the minute instead and
// waits for it.
inline constexpr int tick_offset_ms = 5;

// Milliseconds from the clock reading `now` to the next tick.
int next_tick_in_ms(const plan::Shared& shared, const window::LocalTime& now);

}  // namespace events
