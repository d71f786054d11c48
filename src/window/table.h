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

#include "storage/entry.h"

namespace window {

// The cells of one line, read where the line is kept. A line of more than ten pieces keeps
// everything from its tenth piece on, commas included, in cell 9; a line of fewer leaves the
// cells after it empty.
class RowView {
 public:
  RowView() = default;  // ten empty cells
  explicit RowView(std::u16string_view text) : text_(text) {}

  std::u16string_view cell(std::size_t c) const;
  // How many of the ten cells are empty, and how many commas the text lacks to hold ten:
  // both found in one look at its characters.
  struct Shape {
    std::size_t empty_cells;
    std::size_t trailing_commas;
  };
  Shape shape() const;
  std::size_t empty_cells() const { return shape().empty_cells; }
  // The ten cells joined by ",": text() followed by trailing_commas() commas.
  std::u16string joined() const;
  std::u16string_view text() const { return text_; }
  std::size_t trailing_commas() const { return shape().trailing_commas; }
  // Where cell c starts and ends in text(); empty past the cells the text holds.
  std::pair<std::size_t, std::size_t> bounds(std::size_t c) const;

  friend bool operator==(RowView a, RowView b);

 private:
  std::u16string_view text_;
};

// A row of its own, to build tables from.
class Row {
 public:
  Row() = default;  // ten empty cells
  explicit Row(std::u16string item);
  // A row of the given cells (at most ten); the cells after them are empty. Only the last
  // cell may hold commas.
  static Row of_cells(std::initializer_list<std::u16string_view> cells);

  RowView view() const { return RowView(text_); }
  std::u16string_view cell(std::size_t c) const { return view().cell(c); }
  std::size_t empty_cells() const { return view().empty_cells(); }
  std::u16string joined() const { return view().joined(); }
  void clear_cell(std::size_t c);

  friend bool operator==(const Row& a, const Row& b) { return a.view() == b.view(); }

 private:
  std::u16string text_;  // the cells as cut, joined by ","
};

// The rows' lines are kept one after another in one buffer: a row costs its text and twelve
// bytes (where its line lies, and its shape), rather than a string object and an allocation of
// its own.
class Table {
 public:
  Table() = default;
  explicit Table(std::size_t empty_rows);
  explicit Table(const std::vector<Row>& rows);
  Table(std::initializer_list<Row> rows);
  // Rows added one by one, each from an item's line; index() files them once all are in.
  void reserve(std::size_t rows, std::size_t units);
  void add(std::u16string_view line);
  void index();

  std::size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  RowView operator[](std::size_t r) const {
    return RowView(std::u16string_view(text_).substr(spans_[r].start, spans_[r].length));
  }
  // What (*this)[r].shape() gives, kept: the write-back asks it of every row each time.
  RowView::Shape shape(std::size_t r) const {
    return {spans_[r].empty_cells, spans_[r].trailing_commas};
  }

  class Iterator {
   public:
    Iterator(const Table& table, std::size_t r) : table_(&table), r_(r) {}
    RowView operator*() const { return (*table_)[r_]; }
    Iterator& operator++() {
      ++r_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return r_ != other.r_; }

   private:
    const Table* table_;
    std::size_t r_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size()); }

  // The numbers of the rows whose time cell may be `time`, ascending: every row whose time cell
  // is `time` is among them, and a few others may be. Valid until the next time cell changes.
  std::span<const std::uint32_t> rows_at(std::u16string_view time) const;
  void clear_cell(std::size_t r, std::size_t c);

  friend bool operator==(const Table& a, const Table& b);

 private:
  struct Span {
    std::uint32_t start;
    std::uint32_t length;
    std::uint8_t empty_cells;  // the row's shape, at most ten each
    std::uint8_t trailing_commas;
  };
  static Span span_of(std::size_t start, std::u16string_view line);

  std::u16string text_;
  std::vector<Span> spans_;
  std::vector<std::uint32_t> by_time_;       // row numbers grouped by the bucket of their time
  std::vector<std::uint32_t> bucket_start_;  // where each bucket starts in by_time_, and the end
};

}  // namespace window
