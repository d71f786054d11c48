#include "storage/list_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "storage/schedule_files.h"
#include "support/case_name.h"

namespace {

using storage::format_clock_lines;
using storage::ListBytes;
using storage::parse_clock_lines;
using testing_support::PrintTo;
using Lines = std::vector<std::u16string>;

struct ReadCase {
  const char* name;
  std::string_view bytes;
  bool kept;  // writing the lines read gives these bytes back
};

const ReadCase read_cases[] = {
    {"an empty file", "", true},
    {"lines each ended by CR LF", "A\r\n7:30,,\x8C\x8E,,,,,,\x96\x88\r\n", true},
    {"a lone LF inside a line", "A\nB\r\n\nC\r\n", true},
    {"foreign bytes and a pair kept as bytes", "\x80\xFF\r\n\xED\x40\r\n", true},
    {"the last line without its end", "A\r\nB", false},
    {"an empty line first", "\r\nA\r\n", false},
    {"an empty line between", "A\r\n\r\nB\r\n", false},
    {"a lone CR", "A\rB\r\n", false},
    {"a CR at the very end", "A\r", false},
};

class ListBytesRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ListBytesRead, KeptOnlyWhenWritingTheLinesGivesThemBack) {
  const ReadCase& c = GetParam();
  ListBytes kept;
  kept.keep_read(c.bytes, 7);
  EXPECT_EQ(kept.stand_for(7), c.kept);
  EXPECT_FALSE(kept.stand_for(8));
  // The table's answer is the very question the kept bytes must answer.
  EXPECT_EQ(format_clock_lines(parse_clock_lines(c.bytes)) == c.bytes, c.kept);
  if (c.kept) {
    EXPECT_EQ(kept.bytes(), c.bytes);
  }
}
INSTANTIATE_TEST_SUITE_P(, ListBytesRead, ::testing::ValuesIn(read_cases),
                         testing_support::RowName{});

std::u16string random_line(std::mt19937& random, bool with_cr) {
  // Digits, the marks, a lone LF, an escaped byte and, when asked, a CR of the line's own.
  const std::u16string pieces[] = {u"7",  u":",  u",",      u"月",           u"毎",
                                   u"単", u"\n", u"\xDC80", u"\xDCED\xDC40", u"ａ"};
  std::uniform_int_distribution<int> length(0, 12), piece(0, 9), rare(0, 40);
  std::u16string line;
  const int size = length(random);
  for (int i = 0; i < size; ++i) {
    line += pieces[piece(random)];
    if (with_cr && rare(random) == 0) line += u'\r';
  }
  return line;
}

// Every edit of a random list changes the kept bytes exactly as converting the whole edited
// list would make them, for lines of every kind (empty ones, lone LFs, escapes), edits at both
// ends and between, and lists whose lines hold a CR of their own, where a removal gives up.
TEST(ListBytesEdit, EachEditGivesTheBytesOfTheWholeList) {
  std::mt19937 random(12);
  for (int run = 0; run < 300; ++run) {
    const bool with_cr = run % 5 == 4;
    Lines list;
    std::uniform_int_distribution<int> start(0, 30);
    for (int i = start(random); i > 0; --i) list.push_back(random_line(random, with_cr));
    ListBytes kept;
    std::uint64_t version = 1;
    kept.keep_formatted(format_clock_lines(list), list.size(), version);
    for (int edit = 0; edit < 40 && kept.stand_for(version); ++edit) {
      if (list.empty() || random() % 2 == 0) {
        list.push_back(random_line(random, with_cr));
        kept.append(list.back(), ++version);
      } else {
        const std::size_t index = random() % list.size();
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        if (!kept.erase(index, ++version)) {
          EXPECT_TRUE(with_cr);
          EXPECT_FALSE(kept.stand_for(version));
          break;
        }
      }
      ASSERT_TRUE(kept.stand_for(version));
      ASSERT_EQ(kept.bytes(), format_clock_lines(list)) << "run " << run << ", edit " << edit;
    }
  }
}

// What was read from a file is edited in place as well.
TEST(ListBytesEdit, BytesReadAreEditedInPlace) {
  ListBytes kept;
  kept.keep_read("A\r\nB\nb\r\nC\r\n", 1);
  ASSERT_TRUE(kept.erase(1, 2));
  EXPECT_EQ(kept.bytes(), "A\r\nC\r\n");
  kept.append(u"7:30,,月,,,,,,毎", 3);
  EXPECT_EQ(kept.bytes(), "A\r\nC\r\n7:30,,\x8C\x8E,,,,,,\x96\x88\r\n");
  ASSERT_TRUE(kept.erase(0, 4));
  ASSERT_TRUE(kept.erase(1, 5));
  EXPECT_EQ(kept.bytes(), "C\r\n");
  EXPECT_FALSE(kept.erase(1, 6));  // no such line: nothing is kept
  EXPECT_FALSE(kept.stand_for(6));
}

}  // namespace
