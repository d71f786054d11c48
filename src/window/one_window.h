// One window per folder: a second start in a folder whose plan a running window already keeps
// brings that window to the front and ends, so that no signal sounds twice and no window writes
// over what the other saved. Each backend keys the claim by the folder's identity on its file
// system (not by its name, which links and mounts make ambiguous) and keeps nothing in the
// folder itself.
#pragma once

#include <string_view>

namespace window {

// Shown by a second start that finds the folder claimed but cannot reach the window that
// claimed it; it then ends without a window of its own.
inline constexpr std::u16string_view first_window_unreachable_notice =
    u"このフォルダーの予定はほかのウィンドウが使っていますが、そのウィンドウを前に出せませんでした"
    u"。";

// How long a second start keeps trying to reach the first window: the first may still be
// between its claim and the end of its start-up, or busy with a large clock.ini, which can hold
// its thread for seconds.
inline constexpr int first_window_wait_ms = 10000;

}  // namespace window
