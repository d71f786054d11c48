#include "window/table.h"

#include <algorithm>

namespace window {
namespace {

constexpr std::size_t bucket_count = 2048;  // more than the minutes of a day

std::size_t bucket_of(std::u16string_view time) {
  std::uint32_t hash = 2166136261u;
  for (char16_t u : time) hash = (hash ^ u) * 16777619u;
  return (hash ^ (hash >> 15)) % bucket_count;
}

}  // namespace

Row::Row(std::u16string item) : text_(std::move(item)) {}

Row Row::of_cells(std::initializer_list<std::u16string_view> cells) {
  Row row;
  std::size_t count = 0;
  for (const auto cell : cells) {
    if (count == storage::cells_per_row) break;
    if (count++ > 0) row.text_ += u',';
    row.text_ += cell;
  }
  return row;
}

void Row::clear_cell(std::size_t c) {
  if (c >= storage::cells_per_row) return;
  const auto [start, end] = view().bounds(c);
  text_.erase(start, end - start);
}

std::pair<std::size_t, std::size_t> RowView::bounds(std::size_t c) const {
  std::size_t start = 0;
  for (std::size_t cell = 0; cell < c; ++cell) {
    const std::size_t comma = text_.find(u',', start);
    if (comma == std::u16string_view::npos) return {text_.size(), text_.size()};
    start = comma + 1;
  }
  if (c + 1 == storage::cells_per_row) return {start, text_.size()};
  const std::size_t comma = text_.find(u',', start);
  return {start, comma == std::u16string_view::npos ? text_.size() : comma};
}

std::u16string_view RowView::cell(std::size_t c) const {
  if (c >= storage::cells_per_row) return {};
  const auto [start, end] = bounds(c);
  return text_.substr(start, end - start);
}

RowView::Shape RowView::shape() const {
  std::size_t empty = 0;
  std::size_t commas = 0;  // those that end one of the first nine cells
  std::size_t start = 0;
  for (std::size_t i = 0; i < text_.size() && commas + 1 < storage::cells_per_row; ++i) {
    if (text_[i] != u',') continue;
    empty += i == start;
    ++commas;
    start = i + 1;
  }
  empty += start == text_.size();  // the last cell the text holds
  const std::size_t missing = storage::cells_per_row - (commas + 1);
  return {empty + missing, missing};
}

std::u16string RowView::joined() const {
  std::u16string line;
  line.reserve(text_.size() + trailing_commas());
  line = text_;
  line.append(trailing_commas(), u',');
  return line;
}

bool operator==(RowView a, RowView b) {
  for (std::size_t c = 0; c < storage::cells_per_row; ++c) {
    if (a.cell(c) != b.cell(c)) return false;
  }
  return true;
}

Table::Span Table::span_of(std::size_t start, std::u16string_view line) {
  const RowView::Shape shape = RowView(line).shape();
  return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(line.size()),
          static_cast<std::uint8_t>(shape.empty_cells),
          static_cast<std::uint8_t>(shape.trailing_commas)};
}

Table::Table(std::size_t empty_rows) : spans_(empty_rows, span_of(0, {})) { index(); }

Table::Table(const std::vector<Row>& rows) {
  std::size_t units = 0;
  for (const auto& row : rows) units += row.view().text().size();
  reserve(rows.size(), units);
  for (const auto& row : rows) add(row.view().text());
  index();
}

Table::Table(std::initializer_list<Row> rows) : Table(std::vector<Row>(rows)) {}

void Table::reserve(std::size_t rows, std::size_t units) {
  spans_.reserve(rows);
  text_.reserve(units);
}

void Table::add(std::u16string_view line) {
  spans_.push_back(span_of(text_.size(), line));
  text_ += line;
}

void Table::index() {
  // A counting sort of the row numbers by bucket keeps them ascending within each bucket.
  std::vector<std::uint32_t> bucket(spans_.size());
  bucket_start_.assign(bucket_count + 1, 0);
  for (std::size_t r = 0; r < spans_.size(); ++r) {
    bucket[r] = static_cast<std::uint32_t>(bucket_of((*this)[r].cell(storage::time_cell)));
    ++bucket_start_[bucket[r] + 1];
  }
  for (std::size_t b = 0; b < bucket_count; ++b) bucket_start_[b + 1] += bucket_start_[b];
  by_time_.resize(spans_.size());
  std::vector<std::uint32_t> next(bucket_start_.begin(), bucket_start_.end() - 1);
  for (std::size_t r = 0; r < spans_.size(); ++r) {
    by_time_[next[bucket[r]]++] = static_cast<std::uint32_t>(r);
  }
}

std::span<const std::uint32_t> Table::rows_at(std::u16string_view time) const {
  if (bucket_start_.empty()) return {};
  const std::size_t b = bucket_of(time);
  return std::span<const std::uint32_t>(by_time_).subspan(bucket_start_[b],
                                                          bucket_start_[b + 1] - bucket_start_[b]);
}

void Table::clear_cell(std::size_t r, std::size_t c) {
  if (c >= storage::cells_per_row) return;
  // The row's line shrinks where it stands; the units it gives up stay unused.
  Span& span = spans_[r];
  const auto [start, end] = (*this)[r].bounds(c);
  const auto from = text_.begin() + span.start;
  std::copy(from + static_cast<std::ptrdiff_t>(end), from + span.length,
            from + static_cast<std::ptrdiff_t>(start));
  span.length -= static_cast<std::uint32_t>(end - start);
  span = span_of(span.start, (*this)[r].text());
  if (c == storage::time_cell) index();
}

bool operator==(const Table& a, const Table& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t r = 0; r < a.size(); ++r) {
    if (!(a[r] == b[r])) return false;
  }
  return true;
}

}  // namespace window
