// The armed plan: one row per list item, ten cells each. A row keeps only the item's own text,
// rather than ten strings, and finds a cell by its commas when asked; the table keeps its row
// numbers grouped by time cell, so that the tick looks at the rows of its minute only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schedule/entry.h"

namespace window {

class Row {
 public:
  Row() = default;  // ten empty cells
  // Cuts an item at its commas. A line of more than ten pieces keeps everything from its tenth
  // piece on, commas included, in cell 9; a line of fewer leaves the cells after it empty.
  explicit Row(std::u16string item);
  // A row of the given cells (at most ten); the cells after them are empty. Only the last
  // cell may hold commas.
  static Row of_cells(std::initializer_list<std::u16string_view> cells);

  std::u16string_view cell(std::size_t c) const;
  void clear_cell(std::size_t c);
  std::size_t empty_cells() const;
  // The ten cells joined by ",": text() followed by trailing_commas() commas.
  std::u16string joined() const;
  std::u16string_view text() const { return text_; }
  std::size_t trailing_commas() const;

  friend bool operator==(const Row& a, const Row& b);

 private:
  // Where cell c starts and ends in text_; empty past the cells the text holds.
  std::pair<std::size_t, std::size_t> bounds(std::size_t c) const;
  std::size_t pieces() const;

  std::u16string text_;  // the cells as cut, joined by ","; cell 9 holds the rest of the line
};

class Table {
 public:
  Table() = default;
  explicit Table(std::size_t empty_rows);
  explicit Table(std::vector<Row> rows);
  Table(std::initializer_list<Row> rows);

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const Row& operator[](std::size_t r) const { return rows_[r]; }
  std::vector<Row>::const_iterator begin() const { return rows_.begin(); }
  std::vector<Row>::const_iterator end() const { return rows_.end(); }

  // The numbers of the rows whose time cell may be `time`, ascending: every row whose time cell
  // is `time` is among them, and a few others may be. Valid until the next time cell changes.
  std::span<const std::uint32_t> rows_at(std::u16string_view time) const;
  void clear_cell(std::size_t r, std::size_t c);

  friend bool operator==(const Table& a, const Table& b) { return a.rows_ == b.rows_; }

 private:
  void index();

  std::vector<Row> rows_;
  std::vector<std::uint32_t> by_time_;       // row numbers grouped by the bucket of their time
  std::vector<std::uint32_t> bucket_start_;  // where each bucket starts in by_time_, and the end
};

}  // namespace window
