#include "window/table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using window::Row;
using window::Table;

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
  EXPECT_EQ(row, Row::of_cells({u"7:30", u"日", u"", u"", u"", u"", u"", u"土", u"単"}));
  EXPECT_EQ(Row().joined(), u",,,,,,,,,");
}

// The rows share one buffer: a cell cleared in one row leaves its neighbours as they were.
TEST(TableRow, ClearingACellInTheTableTouchesOnlyItsRow) {
  Table table{Row(u"7:30,日,月,,,,,土,単"), Row(u"8:00,,月,火,,,,,毎"),
              Row(u"9:00,日,,,,,,,単,x,,y")};
  table.clear_cell(1, 2);
  table.clear_cell(2, 9);
  table.clear_cell(0, 8);
  EXPECT_EQ(table, (Table{Row(u"7:30,日,月,,,,,土,"), Row(u"8:00,,,火,,,,,毎"),
                          Row(u"9:00,日,,,,,,,単,")}));
  EXPECT_EQ(table[1].joined(), u"8:00,,,火,,,,,毎,");
  EXPECT_EQ(table[2].joined(), u"9:00,日,,,,,,,単,");
  // The shape the table keeps for each row follows its clearings.
  for (std::size_t r = 0; r < table.size(); ++r) {
    EXPECT_EQ(table.shape(r).empty_cells, table[r].shape().empty_cells) << "row " << r;
    EXPECT_EQ(table.shape(r).trailing_commas, table[r].shape().trailing_commas) << "row " << r;
  }
  EXPECT_EQ(table.shape(0).empty_cells, 6u);
  EXPECT_EQ(table.shape(2).trailing_commas, 0u);
}

// Whatever the times, the rows filed under a time are exactly the rows a walk over the whole
// table finds, in the table's order, also after a time cell was cleared.
TEST(TableIndex, GivesEveryRowOfATimeInOrder) {
  std::mt19937 random(1440);
  std::uniform_int_distribution<int> hour(0, 23), minute(0, 59), odd(0, 19);
  std::vector<Row> rows;
  std::vector<std::u16string> times = {u"", u"7", u"07:05", u"7:05,", u"日:月"};
  for (int i = 0; i < 20000; ++i) {
    std::u16string time;
    if (odd(random) == 0) {
      time = times[static_cast<std::size_t>(i) % times.size()];
    } else {
      const int h = hour(random), m = minute(random);
      if (h >= 10) time += static_cast<char16_t>(u'0' + h / 10);
      time += static_cast<char16_t>(u'0' + h % 10);
      time += u':';
      time += static_cast<char16_t>(u'0' + m / 10);
      time += static_cast<char16_t>(u'0' + m % 10);
    }
    rows.emplace_back(time + u",日,,,,,,,毎");
    times.push_back(time);
  }
  Table table(rows);
  table.clear_cell(3, storage::time_cell);
  times.emplace_back(u"no such time");
  for (std::size_t t = 0; t < times.size(); t += 7) {
    std::vector<std::uint32_t> walked, filed;
    for (std::size_t r = 0; r < table.size(); ++r) {
      if (table[r].cell(storage::time_cell) == times[t])
        walked.push_back(static_cast<std::uint32_t>(r));
    }
    for (const std::uint32_t r : table.rows_at(times[t])) {
      if (table[r].cell(storage::time_cell) == times[t]) filed.push_back(r);
    }
    ASSERT_EQ(filed, walked) << "time " << t;
  }
  EXPECT_TRUE(Table().rows_at(u"7:05").empty());
}

}  // namespace
