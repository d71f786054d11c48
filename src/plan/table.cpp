#include "plan/table.h"

#include <algorithm>

#include "storage/entry.h"

namespace plan {

using storage::cells_per_row;

std::pair<std::size_t, std::size_t> Row::bounds(std::size_t c) const {
  std::size_t start = 0;
  for (std::size_t cell = 0; cell < c; ++cell) {
    const std::size_t comma = text_.find(u',', start);
    if (comma == std::u16string::npos) return {text_.size(), text_.size()};
    start = comma + 1;
  }
  if (c + 1 == cells_per_row) return {start, text_.size()};
  const std::size_t comma = text_.find(u',', start);
  return {start, comma == std::u16string::npos ? text_.size() : comma};
}

std::u16string_view Row::cell(std::size_t c) const {
  if (c >= cells_per_row) return {};
  const auto [start, end] = bounds(c);
  return std::u16string_view(text_).substr(start, end - start);
}

void Row::clear_cell(std::size_t c) {
  if (c >= cells_per_row) return;
  const auto [start, end] = bounds(c);
  text_.erase(start, end - start);
}

std::size_t Row::separators() const {
  const auto commas = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), u','));
  return std::min(commas, cells_per_row - 1);
}

std::size_t Row::empty_cells() const {
  // The cells the text holds, looked at in one pass; those past its end are empty too.
  std::size_t empty = 0;
  std::size_t start = 0;
  std::size_t cells = 1;
  for (std::size_t i = 0; i < text_.size() && cells < cells_per_row; ++i) {
    if (text_[i] != u',') continue;
    empty += i == start;
    start = i + 1;
    ++cells;
  }
  empty += start == text_.size();
  return empty + (cells_per_row - cells);
}

std::u16string Row::joined() const {
  std::u16string line = text_;
  line.append(cells_per_row - 1 - separators(), u',');
  return line;
}

bool operator==(const Row& a, const Row& b) {
  for (std::size_t c = 0; c < cells_per_row; ++c) {
    if (a.cell(c) != b.cell(c)) return false;
  }
  return true;
}

}  // namespace plan
