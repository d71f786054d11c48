// The fuzzers' properties in every build: each file of their corpus, every sequence of one and
// two bytes through the codec, and a few thousand inputs pieced together from the bytes that the
// two files are made of. The long searches themselves run under scripts/fuzz.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fuzz/properties.h"
#include "support/case_name.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  fuzz::Problem (*check)(std::string_view);
};
using testing_support::PrintTo;

// Each is named as its corpus folder.
const Target targets[] = {{.name = "clock_lines", .check = fuzz::check_clock_lines},
                          {.name = "settings", .check = fuzz::check_settings},
                          {.name = "codec", .check = fuzz::check_codec},
                          {.name = "row", .check = fuzz::check_row}};

std::string shown(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    char hex[5];
    std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    text += hex;
  }
  return text;
}

// Each test of this suite runs once for every fuzz target.
class FuzzTarget : public ::testing::TestWithParam<Target> {};
INSTANTIATE_TEST_SUITE_P(, FuzzTarget, ::testing::ValuesIn(targets), testing_support::RowName{});

TEST_P(FuzzTarget, HoldsForItsCorpus) {
  const Target& target = GetParam();
  const fs::path folder = fs::path(PORONE_FUZZ_CORPUS) / target.name;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string bytes = testing_support::read_bytes(entry.path());
    const fuzz::Problem problem = target.check(bytes);
    EXPECT_FALSE(problem) << entry.path().filename() << ": " << *problem;
    ++files;
  }
  EXPECT_GT(files, 0);
}

TEST(FuzzProperties, EveryOneAndTwoByteSequenceGoesThroughTheCodec) {
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    ASSERT_FALSE(fuzz::check_codec(one)) << shown(one);
    for (int b = 0; b < 256; ++b) {
      const std::string two = {static_cast<char>(a), static_cast<char>(b)};
      const fuzz::Problem problem = fuzz::check_codec(two);
      ASSERT_FALSE(problem) << shown(two) << ": " << *problem;
    }
  }
}

TEST_P(FuzzTarget, HoldsForInputsMadeOfTheFilesBytes) {
  static const std::string_view pieces[] = {
      "\r\n",     "\r",       "\n",       ",",        ":",        "7",        "30",
      " ",        "\x93\xfa", "\x8c\x8e", "\x89\xce", "\x90\x85", "\x96\xd8", "\x8b\xe0",
      "\x93\x79", "\x96\x88", "\x92\x50", "\x81",     "\xff",     "\x87\x40", "\xed\x40",
      "\xfa\x40", "\x82\xa0", "\xb1",     "\x80",     "\xa0"};
  const Target& target = GetParam();
  std::mt19937 random(932);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), length(0, 40);
  for (int i = 0; i < 4000; ++i) {
    std::string bytes;
    for (std::size_t n = length(random); n > 0; --n) bytes += pieces[piece(random)];
    const fuzz::Problem problem = target.check(bytes);
    ASSERT_FALSE(problem) << shown(bytes) << ": " << *problem;
  }
}

}  // namespace
