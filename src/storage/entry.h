// The text of a schedule entry: cells separated by "," with no quoting. Cell 0 is the time
// (hour text, ":", minute text), cells 1 to 7 the day marks from Sunday to Saturday, cell 8 the
// mode mark and cell 9 the trailing empty cell of the written-back form.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

inline constexpr std::array<std::u16string_view, 7> day_marks = {u"日", u"月", u"火", u"水",
                                                                 u"木", u"金", u"土"};
inline constexpr std::u16string_view weekly_mark = u"毎";
inline constexpr std::u16string_view once_mark = u"単";

inline constexpr std::size_t time_cell = 0;
inline constexpr std::size_t first_day_cell = 1;  // Sunday; Saturday is cell 7
inline constexpr std::size_t mode_cell = 8;
inline constexpr std::size_t cells_per_row = 10;

// Cuts at every ",": n separators give n + 1 pieces, empty pieces included.
std::vector<std::u16string> split_cells(std::u16string_view line);
std::u16string join_cells(const std::vector<std::u16string>& cells);

}  // namespace storage
