#include "plan/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/entry.h"

namespace {

using plan::Row;
using plan::Table;

std::vector<std::u16string_view> cells_of(const Row& row) {
  std::vector<std::u16string_view> cells;
  for (std::size_t c = 0; c < storage::cells_per_row; ++c) cells.push_back(row.cell(c));
  return cells;
}

TEST(TableRow, ClearingACellKeepsTheOthersAndTheWrittenForm) {
  Row row(u"7:30,日,月,,,,,土,単");
  row.clear_cell(2);
  row.clear_cell(5);  // already empty
  const std::vector<std::u16string_view> expected = {u"7:30", u"日", u"",   u"",   u"",
                                                     u"",     u"",   u"土", u"単", u""};
  EXPECT_EQ(cells_of(row), expected);
  EXPECT_EQ(row.joined(), u"7:30,日,,,,,,土,単,");
  EXPECT_EQ(row.empty_cells(), 6u);
  EXPECT_EQ(row, Row(u"7:30,日,,,,,,土,単")) << "rows are equal cell by cell";
  EXPECT_EQ(Row().joined(), u",,,,,,,,,");
}

// A line of more than ten pieces keeps the rest in cell 9; a line of fewer reads as empty cells.
TEST(TableRow, CellsBeyondTheTenthStayInTheLast) {
  Row row(u"9:00,日,,,,,,,単,x,,y");
  EXPECT_EQ(row.cell(9), u"x,,y");
  EXPECT_EQ(row.joined(), u"9:00,日,,,,,,,単,x,,y");
  row.clear_cell(9);
  EXPECT_EQ(row.joined(), u"9:00,日,,,,,,,単,");
  EXPECT_EQ(Row(u"7:30,,月").empty_cells(), 8u);
  EXPECT_EQ(Row(u"7:30,,月").cell(8), u"");
}

}  // namespace
