#include "storage/entry.h"

namespace storage {

std::vector<std::u16string> split_cells(std::u16string_view line) {
  std::vector<std::u16string> cells;
  std::size_t start = 0;
  while (true) {
    // The last piece, after the last comma, runs to the end of the line.
    const std::size_t comma = line.find(u',', start);
    cells.emplace_back(line.substr(start, comma - start));
    if (comma == std::u16string_view::npos) return cells;
    start = comma + 1;
  }
}

std::u16string join_cells(const std::vector<std::u16string>& cells) {
  std::u16string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += u',';
    line += cells[i];
  }
  return line;
}

}  // namespace storage
