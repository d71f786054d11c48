#include "storage/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "storage/entry.h"
#include "support/case_name.h"

namespace {

using storage::cp932_can_hold;
using storage::decode_cp932;
using storage::encode_cp932;
using testing_support::PrintTo;

// Escapes: a byte that the file holds but that is no character of its own, as the codec
// carries it (U+DC00 + byte).
constexpr char16_t esc(unsigned byte) { return static_cast<char16_t>(0xDC00 + byte); }

struct MarkCase {
  const char* name;
  std::u16string_view mark;
  std::string_view bytes;
};

// The seven day marks from Sunday, the weekly and the one-time mark, then the separators.
const MarkCase mark_cases[] = {
    {"Sunday", u"日", "\x93\xFA"},   {"Monday", u"月", "\x8C\x8E"},
    {"Tuesday", u"火", "\x89\xCE"},  {"Wednesday", u"水", "\x90\x85"},
    {"Thursday", u"木", "\x96\xD8"}, {"Friday", u"金", "\x8B\xE0"},
    {"Saturday", u"土", "\x93\x79"}, {"weekly", u"毎", "\x96\x88"},
    {"once", u"単", "\x92\x50"},     {"comma", u",", "\x2C"},
    {"colon", u":", "\x3A"},
};

class CodecMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(CodecMarks, HaveTheirFileBytes) {
  const MarkCase& c = GetParam();
  EXPECT_EQ(encode_cp932(c.mark), c.bytes);
  EXPECT_EQ(decode_cp932(c.bytes), c.mark);
  EXPECT_TRUE(cp932_can_hold(c.mark));
}
INSTANTIATE_TEST_SUITE_P(, CodecMarks, ::testing::ValuesIn(mark_cases), testing_support::RowName{});

// The marks the rest of the program compares with are the same characters.
TEST(CodecMarkTable, IsTheProgramsMarks) {
  for (std::size_t day = 0; day < 7; ++day) {
    EXPECT_EQ(storage::day_marks[day], mark_cases[day].mark);
  }
  EXPECT_EQ(storage::weekly_mark, mark_cases[7].mark);
  EXPECT_EQ(storage::once_mark, mark_cases[8].mark);
}

struct DecodeCase {
  const char* name;
  std::string_view bytes;
  std::u16string text;
};

const DecodeCase decode_cases[] = {
    {"plain text takes the fast path", "7:30 \xB1\x5C\x7E", u"7:30 ｱ\\~"},
    {"a byte that is never a character",
     "a\x80"
     "b\xA0\xFD\xFE\xFF",
     {u'a', esc(0x80), u'b', esc(0xA0), esc(0xFD), esc(0xFE), esc(0xFF)}},
    {"a lead byte at the end has no partner", "x\x93", {u'x', esc(0x93)}},
    {"an invalid trail byte stays a character of its own",
     "\x81\x20\x85\x40",
     {esc(0x81), u' ', esc(0x85), u'@'}},
    {"a lead byte before a valid pair does not swallow it", "\x85\x93\xFA", {esc(0x85), u'日'}},
    {"NEC-selected IBM extension would come back as FA 5C", "\xED\x40", {esc(0xED), esc(0x40)}},
    {"NEC row 13 duplicate would come back as 81 E0", "\x87\x90", {esc(0x87), esc(0x90)}},
    {"IBM duplicate of a JIS symbol would come back as 81 CA", "\xFA\x54", {esc(0xFA), esc(0x54)}},
    {"the preferred codes of those characters decode normally",
     "\x81\xE0\x81\xCA\xFA\x5C\x87\x54\xFA\x40", u"≒￢纊Ⅰⅰ"},
    {"user-defined area is a character", "\xF0\x40\xF9\xFC", u"\uE000\uE757"},
    {"NUL and LF are ordinary characters", std::string_view("a\0\nb", 4),
     std::u16string(u"a\0\nb", 4)},
    {"escapes sit between ordinary characters", "\x93\xFA\x80\x8C\x8E", {u'日', esc(0x80), u'月'}},
};

class CodecDecodeForeign : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CodecDecodeForeign, ForeignBytesAreCarriedAsEscapesAndWrittenBackAsThemselves) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(decode_cp932(c.bytes), c.text);
  EXPECT_EQ(encode_cp932(c.text), c.bytes);
}
INSTANTIATE_TEST_SUITE_P(, CodecDecodeForeign, ::testing::ValuesIn(decode_cases),
                         testing_support::RowName{});

TEST(CodecDecode, EveryByteAndBytePairComesBackWhole) {
  for (unsigned first = 0; first < 256; ++first) {
    const std::string one(1, static_cast<char>(first));
    ASSERT_EQ(encode_cp932(decode_cp932(one)), one) << "byte " << first;
    for (unsigned second = 0; second < 256; ++second) {
      const std::string two = {static_cast<char>(first), static_cast<char>(second)};
      const std::u16string text = decode_cp932(two);
      ASSERT_EQ(encode_cp932(text), two) << "bytes " << first << " " << second;
      // A pair that decodes to one real character must be a character the program can store.
      if (text.size() == 1) {
        ASSERT_TRUE(cp932_can_hold(text)) << "bytes " << first << " " << second;
      }
    }
  }
}

TEST(CodecDecode, RandomBytesComeBackByteForByte) {
  std::mt19937 random(20261221);
  // Half of the bytes are drawn from lead and trail ranges so that most draws form pairs,
  // valid and invalid ones alike.
  std::uniform_int_distribution<int> any(0, 255), lead(0x81, 0xFC), kind(0, 3), length(0, 48);
  for (int round = 0; round < 5000; ++round) {
    std::string bytes;
    const int size = length(random);
    for (int i = 0; i < size; ++i) {
      bytes += static_cast<char>(kind(random) == 0 ? lead(random) : any(random));
    }
    const std::u16string text = decode_cp932(bytes);
    ASSERT_EQ(encode_cp932(text), bytes) << "round " << round;
    // Decoding is a function of the bytes alone: the same bytes give the same text again.
    ASSERT_EQ(decode_cp932(encode_cp932(text)), text) << "round " << round;
  }
}

struct HoldCase {
  const char* name;
  std::u16string text;
  bool holds;
};

const HoldCase hold_cases[] = {
    {"empty text", u"", true},
    {"an entry line", u"7:30,,月,,,,金,,毎,", true},
    {"half-width kana", u"ｱｲｳ", true},
    {"the preferred wave dash of the code page", u"～", true},
    {"an IBM extension kanji", u"纊", true},
    {"user-defined area", u"\uE000", true},
    {"emoji outside the basic plane", u"\U0001F600", false},
    {"lone high surrogate", {u'a', static_cast<char16_t>(0xD83D)}, false},
    {"lone low surrogate", {static_cast<char16_t>(0xDE00), u'a'}, false},
    {"an escape of a foreign byte", {u'a', esc(0x80)}, false},
    {"an escape of an ASCII byte", {esc(0x41)}, false},
    {"e with acute has no code", u"caf\u00E9", false},
    {"yen sign is written as backslash and read back as backslash", u"\u00A5", false},
    {"wave dash U+301C is written as 81 60 and read back as U+FF5E", u"\u301C", false},
    {"minus U+2212 comes back as full-width hyphen-minus", u"\u2212", false},
    {"cent sign comes back as full-width cent", u"\u00A2", false},
    {"one bad character spoils a long text", u"日月火水木金土\u00E9", false},
};

class CodecCanHoldCase : public ::testing::TestWithParam<HoldCase> {};

TEST_P(CodecCanHoldCase, RefusesWhatWouldBeStoredAsSomethingElse) {
  const HoldCase& c = GetParam();
  EXPECT_EQ(cp932_can_hold(c.text), c.holds);
  if (c.holds) {
    EXPECT_EQ(decode_cp932(encode_cp932(c.text)), c.text);
  }
}
INSTANTIATE_TEST_SUITE_P(, CodecCanHoldCase, ::testing::ValuesIn(hold_cases),
                         testing_support::RowName{});

TEST(CodecCanHold, RandomHeldTextSurvivesEncodeAndDecode) {
  std::mt19937 random(932);
  // Code units from the ranges where the code page has characters, and from anywhere at all;
  // every unit the test of one character accepts goes into the text.
  const std::pair<char16_t, char16_t> ranges[] = {
      {0x0000, 0x007F}, {0xFF61, 0xFF9F}, {0x3000, 0x30FF}, {0x4E00, 0x9FFF},
      {0xFF00, 0xFFEF}, {0x2000, 0x26FF}, {0x0000, 0xFFFF}, {0xE000, 0xE757},
  };
  std::uniform_int_distribution<std::size_t> pick_range(0, std::size(ranges) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    const int size = length(random);
    while (static_cast<int>(text.size()) < size) {
      const auto [low, high] = ranges[pick_range(random)];
      const auto unit =
          static_cast<char16_t>(std::uniform_int_distribution<unsigned>(low, high)(random));
      if (cp932_can_hold(std::u16string_view(&unit, 1))) {
        text += unit;
      } else {
        ++refused;
      }
    }
    ASSERT_TRUE(cp932_can_hold(text)) << "round " << round;
    ASSERT_EQ(decode_cp932(encode_cp932(text)), text) << "round " << round;
  }
  EXPECT_GT(refused, 0);  // the draw did reach characters outside the code page
}

}  // namespace
