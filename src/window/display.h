// What the window shows of a text of the program: the list's entries, the hour and minute
// choices and the sound file's path. The text itself is never changed; only its picture is.
//
// - A pair of escapes that stands for a valid CP932 character which the codec keeps as bytes
//   (the duplicated NEC/IBM codes) shows as the character the platform's code page 932 gives.
// - Any other escape, a byte that is no character, shows as one U+FFFD.
// - A lone LF inside a line shows as a down arrow (U+2193), any other control character (a
//   lone CR, a NUL, a tab, DEL) as one U+FFFD, so an entry is always one row.
// - A text longer than display_limit is cut there and ends in display_cut_mark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace window {

inline constexpr std::size_t display_limit = 1024;
inline constexpr char16_t display_cut_mark = u'\u2026';

std::u16string display_text(std::u16string_view text);

// True when the text shows as itself (display_text would return it unchanged), found by one
// look at each character; a control can then show the text without a copy.
bool shows_as_itself(std::u16string_view text);

// What a choice picked from a box's list puts in the box: the choice's own text; but where that
// holds bytes the codec keeps as escapes, with which no entry can be saved, the characters the
// choice shows, as if the user had typed them. A choice shown cut keeps its own text.
std::u16string picked_text(std::u16string_view own);

}  // namespace window
