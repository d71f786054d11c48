#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "storage/schedule_files.h"
#include "support/case_name.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

using storage::format_clock_lines;
using storage::parse_clock_lines;
using testing_support::PrintTo;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;
using Lines = std::vector<std::u16string>;

constexpr char16_t esc(unsigned byte) { return static_cast<char16_t>(0xDC00 + byte); }

struct ParseCase {
  const char* name;
  std::string_view bytes;
  Lines items;
};

const ParseCase parse_cases[] = {
    {"empty file gives no items", "", {}},
    {"a file ending in CR LF gives no extra item", "A\r\n", {u"A"}},
    {"last line without CR LF is still read",
     "A\r\n7:30,,\x8C\x8E,,,,,,\x96\x88",
     {u"A", u"7:30,,月,,,,,,毎"}},
    {"lone CR ends a line", "A\rB\r", {u"A", u"B"}},
    {"lone LF belongs to the line", "A\nB\r\nC\n", {u"A\nB", u"C\n"}},
    {"LF right after a lone CR starts no line end of its own", "A\n\rB", {u"A\n", u"B"}},
    {"empty first line is skipped, not the end", "\r\nA\r\nB\r\n", {u"A", u"B"}},
    {"blank line in the middle keeps every line behind it",
     "A\r\n\r\nB\r\n\r\rC",
     {u"A", u"B", u"C"}},
    {"CR CR LF is a line end and an empty line", "A\r\r\nB\r\n", {u"A", u"B"}},
    {"only line ends give no items", "\r\n\r\n\r\r\n", {}},
    {"a line of blanks is an item", "  \r\n", {u"  "}},
    {"registered and written-back forms stay different texts",
     "12:30,,\x8C\x8E,,,,\x8B\xE0,,\x96\x88\r\n12:30,,\x8C\x8E,,,,\x8B\xE0,,\x96\x88,\r\n",
     {u"12:30,,月,,,,金,,毎", u"12:30,,月,,,,金,,毎,"}},
    {"a line without a mode cell is kept as it is", "7:30,\x93\xFA,,,,,,\r\n", {u"7:30,日,,,,,,"}},
    {"a line of more than ten cells is kept as it is",
     "1,2:3,,,,,,,,\x92\x50,,,\r\n",
     {u"1,2:3,,,,,,,,単,,,"}},
    {"invalid bytes become escapes",
     "\x80"
     "A\xFF\r\n",
     {{esc(0x80), u'A', esc(0xFF)}}},
    {"a lead byte before CR LF does not swallow the line end",
     "\x93\r\nB\r\n",
     {{esc(0x93)}, u"B"}},
    {"a pair that would be written back differently is kept as bytes",
     "\xED\x40\r\n",
     {{esc(0xED), esc(0x40)}}},
};

class ClockFileParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ClockFileParse, LinesAndTheirEnds) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(parse_clock_lines(c.bytes), c.items);
}
INSTANTIATE_TEST_SUITE_P(, ClockFileParse, ::testing::ValuesIn(parse_cases),
                         testing_support::RowName{});

struct FormatCase {
  const char* name;
  Lines items;
  std::string_view bytes;
};

const FormatCase format_cases[] = {
    {"empty list gives a file of 0 bytes", {}, ""},
    {"items keep their order, each with CR LF",
     {u"7:30,,月,,,,金,,毎", u"B"},
     "7:30,,\x8C\x8E,,,,\x8B\xE0,,\x96\x88\r\nB\r\n"},
    {"the marks are written as CP932",
     {u"日月火水木金土毎単"},
     "\x93\xFA\x8C\x8E\x89\xCE\x90\x85\x96\xD8\x8B\xE0\x93\x79\x96\x88\x92\x50\r\n"},
    {"a line of blanks is written unchanged", {u"  "}, "  \r\n"},
    {"escapes are written as the bytes they stand for",
     {{esc(0xED), esc(0x40), u'x'}},
     "\xED\x40x\r\n"},
};

class ClockFileFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ClockFileFormat, EveryItemEndsInCrLf) {
  EXPECT_EQ(format_clock_lines(GetParam().items), GetParam().bytes);
}
INSTANTIATE_TEST_SUITE_P(, ClockFileFormat, ::testing::ValuesIn(format_cases),
                         testing_support::RowName{});

// Lines of random bytes without CR, never empty, each ended by CR LF: the files that must come
// back whole. Lone LFs, NULs, lead bytes without partners and pairs of every kind all occur.
std::string random_clock_file(std::mt19937& random) {
  std::uniform_int_distribution<int> lines(0, 12), length(1, 30), any(0, 255), lead(0x81, 0xFC),
      kind(0, 3);
  std::string bytes;
  const int count = lines(random);
  for (int line = 0; line < count; ++line) {
    const int size = length(random);
    for (int i = 0; i < size; ++i) {
      int b = kind(random) == 0 ? lead(random) : any(random);
      if (b == '\r') b = '\n';
      bytes += static_cast<char>(b);
    }
    bytes += "\r\n";
  }
  return bytes;
}

TEST(ClockFileRoundTrip, RandomFilesComeBackByteForByte) {
  std::mt19937 random(7300);
  testing_support::TestFiles files;  // in memory, for thousands of rounds
  for (int round = 0; round < 4000; ++round) {
    const std::string bytes = random_clock_file(random);
    files.files[storage::clock_file_name] = bytes;
    const Lines items = storage::load_list(files, testing_support::own_record());
    ASSERT_TRUE(storage::save_list(files, testing_support::own_record(), items));
    ASSERT_EQ(files.files[storage::clock_file_name], bytes) << "round " << round;
  }
}

TEST(ClockFileRoundTrip, RealFilesComeBackByteForByte) {
  TempFolder folder;
  storage::SystemFiles files;
  std::mt19937 random(1221);
  for (int round = 0; round < 20; ++round) {
    const std::string bytes = random_clock_file(random);
    write_bytes("clock.ini", bytes);
    ASSERT_TRUE(storage::save_list(files, testing_support::own_record(),
                                   storage::load_list(files, testing_support::own_record())));
    ASSERT_EQ(read_bytes("clock.ini"), bytes) << "round " << round;
  }
}

TEST(ClockFileLoad, MoreThan32767LinesLoadWhole) {
  TempFolder folder;
  storage::SystemFiles files;
  std::string bytes;
  const int count = 40000;
  for (int i = 0; i < count; ++i) bytes += std::to_string(i % 24) + ":00,,,,,,,," + "\x96\x88\r\n";
  write_bytes("clock.ini", bytes);
  const Lines items = storage::load_list(files, testing_support::own_record());
  ASSERT_EQ(items.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(items.back(), u"15:00,,,,,,,,毎");  // 39999 % 24
  ASSERT_TRUE(storage::save_list(files, testing_support::own_record(), items));
  EXPECT_EQ(read_bytes("clock.ini"), bytes);
}

TEST(ClockFileLoad, BlankLineIsDroppedButLinesBehindItStay) {
  TempFolder folder;
  storage::SystemFiles files;
  write_bytes("clock.ini", "A\r\n\r\nB\r\n");
  const Lines items = storage::load_list(files, testing_support::own_record());
  EXPECT_EQ(items, (Lines{u"A", u"B"}));
  ASSERT_TRUE(storage::save_list(files, testing_support::own_record(), items));
  EXPECT_EQ(read_bytes("clock.ini"), "A\r\nB\r\n");
}

TEST(ClockFileLoad, NoFileOrADirectoryInItsPlaceGivesAnEmptyList) {
  TempFolder folder;
  storage::SystemFiles files;
  EXPECT_TRUE(storage::load_list(files, testing_support::own_record()).empty());
  std::filesystem::create_directory("clock.ini");
  write_bytes("clock.ini/A", "A\r\n");
  EXPECT_TRUE(storage::load_list(files, testing_support::own_record()).empty());
}

TEST(ClockFileSave, EmptyListLeavesAFileOfZeroBytes) {
  TempFolder folder;
  storage::SystemFiles files;
  write_bytes("clock.ini", "A\r\n");
  ASSERT_TRUE(storage::save_list(files, testing_support::own_record(), {}));
  ASSERT_TRUE(std::filesystem::is_regular_file("clock.ini"));
  EXPECT_EQ(std::filesystem::file_size("clock.ini"), 0u);
}

TEST(ClockFileSave, ADirectoryInTheWayIsAFailureAndStaysWhole) {
  TempFolder folder;
  storage::SystemFiles files;
  std::filesystem::create_directory("clock.ini");
  write_bytes("clock.ini/keep", "x");
  const storage::WriteResult result =
      storage::save_list(files, testing_support::own_record(), {u"A"});
  EXPECT_FALSE(result);
  EXPECT_NE(result.error, 0);
  EXPECT_EQ(read_bytes("clock.ini/keep"), "x");
  // Nothing but the directory is left in the folder: no temporary file stays behind.
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::filesystem::path>{"clock.ini"});
}

}  // namespace
