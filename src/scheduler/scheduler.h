// The scheduler owns arming (START), the once-a-second tick that matches the clock against the
// table and starts the sound, and the write-back of one-time entries to clock.ini.
//
// Every listed minute is served at most once: at the first tick that reads it while the plan
// is armed, normally its second 0. The minute in which the plan is armed is not served. Minutes the
// tick never read (a sleeping machine, a clock set forward) are not played late; a minute read
// again after the clock was set back is not served again, unless the clock went back by more than
// three hours (a correction of a wrong clock): a reading more than 180 minutes behind the previous
// reading or behind the newest minute served, counted in whole minutes of the clock, starts the
// serving afresh.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plan/shared.h"
#include "storage/file_system.h"
#include "window/clock.h"
#include "window/form.h"
#include "window/player.h"

namespace scheduler {

inline constexpr std::u16string_view no_sound_notice = u"音楽ファイル未設定。";

// While the plan is armed, the tick that is to read a minute's second 0 comes this long before
// the minute and waits for it, so that it reads second 0 as soon as the second has begun
// rather than a timer's lateness after. It is longer than a timer is commonly late, and long
// enough for the sound's device to be opened meanwhile.
inline constexpr int minute_lead_ms = 20;

// Whether the tick after one that reads `second` is the one that comes early and waits for its
// minute.
bool next_tick_leads_minute(const plan::Shared& shared, int second);

// Beyond this the clock is taken to have been corrected, not merely set back.
inline constexpr std::int64_t correction_minutes = 180;

// Records the tick's reading and says whether to walk the table for `minute` now.
bool should_serve(plan::TickMemory& memory, std::int64_t minute, bool armed);
// Records that the plan was armed while the clock read `clock_minute`: neither that minute nor
// one that a tick has already read is served.
void note_armed(plan::TickMemory& memory, std::int64_t clock_minute);

// START: arms the plan and readies the player.
void str_Click(window::Form& form, plan::Shared& shared, window::Clock& clock,
               window::Player& player);
// The tick. One that reads the last second of a minute within minute_lead_ms of its end while
// the plan is armed cues the sound when a row sounds in the next minute, waits for the minute
// and reads the clock again.
void Timer1_Timer(window::Form& form, plan::Shared& shared, storage::FileSystem& files,
                  window::Clock& clock, window::Player& player);
// A row sounds: the player starts wav_path.
void on_m(window::Player& player, const plan::Shared& shared);
// Writes the table back to clock.ini, or the struck days owed (Shared::strikes) into an edit,
// and the list shows what was written. While armed on the file as the program knows it, the
// table is written back whole, leaving out rows with eight or more empty cells; bytes equal to
// what the file holds are not written again. A file that someone else changed is followed (the
// list shows it, the plan stops) and, once it has settled, takes the strikes where their rows
// still stand as they stood; an edit that lands while the file is being replaced stays whole and
// is treated the same way. A failure leaves the old file whole and is told to the user without
// blocking; the list shows what was meant to be written, and every later tick tries again.
void Debug_pc(window::Form& form, plan::Shared& shared, storage::FileSystem& files);

// The window is about to close: struck days still owed are tried once more, and the user is
// told when that fails too.
void before_end(window::Form& form, plan::Shared& shared, storage::FileSystem& files);

// The rows that the write-back keeps, in the written-back form (ten cells).
std::vector<std::u16string> written_back_lines(const plan::Table& table);

}  // namespace scheduler
