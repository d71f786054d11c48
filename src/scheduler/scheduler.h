// The scheduler owns the schedule table and the run state: arming (START), the once-a-second
// tick that matches the clock against the table and starts the sound, and the write-back of
// one-time entries to clock.ini.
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

#include "window/form.h"
#include "window/shared.h"

namespace scheduler {

inline constexpr std::u16string_view no_sound_notice = u"音楽ファイル未設定。";
inline constexpr std::u16string_view write_failed_notice = u"clock.ini に書き込めませんでした。";
inline constexpr std::u16string_view caption_started = u"START";
inline constexpr std::u16string_view caption_edited = u"スタート";
inline constexpr std::u16string_view caption_armed = u"実行中";

// Beyond this the clock is taken to have been corrected, not merely set back.
inline constexpr std::int64_t correction_minutes = 180;

// Cuts one list item into a table row (see window::Row). A line of more than ten pieces keeps
// everything from its tenth piece on, commas included, in cell 9, so the write-back gives it
// back unchanged.
window::Row row_of(std::u16string_view item);

// Records the tick's reading and says whether to walk the table for `minute` now.
bool should_serve(window::TickMemory& memory, std::int64_t minute, bool armed);
// Records that the plan was armed while the clock read `clock_minute`: neither that minute nor
// one that a tick has already read is served.
void note_armed(window::TickMemory& memory, std::int64_t clock_minute);

// The list was changed: the plan waits for START.
void stop_for_edit(window::Form& form, window::Shared& shared);
// Looks whether clock.ini changed since it was last read or written. When it did, the change
// counts as an edit: the list shows the file again (a file that can no longer be read leaves
// the list as it is) and the plan waits for START.
storage::WatchedFile::Look follow_clock_file(window::Form& form, window::Shared& shared,
                                             bool read_anyway = false);
// The second half of follow_clock_file, for a look taken by the caller.
void take_clock_file_change(window::Form& form, window::Shared& shared,
                            const storage::WatchedFile::Look& look);

void str_Click(window::Form& form, window::Shared& shared);
void Timer1_Timer(window::Form& form, window::Shared& shared);
void on_m(window::Form& form, const window::Shared& shared);
// Writes the table back to clock.ini, leaving out rows with eight or more empty cells, and the
// list shows what was written. Bytes equal to what the file holds are not written again; a file
// that changed since it was last read or written is not written at all (see follow_clock_file).
// The write may go on after Debug_pc returns (see FileSystem::begin_replace): the next tick, or
// any other use of the file, takes it in. A failure leaves the old file whole and is told to the
// user without blocking once the write is done; the list shows what was meant to be written
// from the start, so that the next save that succeeds carries it.
void Debug_pc(window::Form& form, window::Shared& shared);

// The rows that the write-back keeps, in the written-back form (ten cells).
std::vector<std::u16string> written_back_lines(const window::Table& table);
// Those lines as clock.ini holds them: the same bytes as formatting written_back_lines, made
// straight from the rows.
std::string written_back_bytes(const window::Table& table);

}  // namespace scheduler
