// The armed plan: one row per list item, ten cells each, as START copied them from the list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plan {

// The cells of one entry line. A row keeps the line's own text and finds a cell by its commas
// when asked, rather than ten strings of its own. A line of more than ten pieces keeps
// everything from its tenth piece on, commas included, in cell 9, so the write-back gives it
// back unchanged; a line of fewer leaves the cells after it empty.
class Row {
 public:
  Row() = default;  // ten empty cells
  explicit Row(std::u16string line) : text_(std::move(line)) {}

  std::u16string_view cell(std::size_t c) const;
  void clear_cell(std::size_t c);
  // How many of the ten cells are empty.
  std::size_t empty_cells() const;
  // The ten cells joined by ",": the written-back form.
  std::u16string joined() const;

  friend bool operator==(const Row& a, const Row& b);

 private:
  // Where cell c starts and ends in text_; empty past the cells the text holds.
  std::pair<std::size_t, std::size_t> bounds(std::size_t c) const;
  // How many of the nine separators of ten cells the text holds.
  std::size_t separators() const;

  std::u16string text_;  // the cells as cut, joined by ","
};

using Table = std::vector<Row>;

}  // namespace plan
