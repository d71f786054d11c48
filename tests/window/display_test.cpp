// What the window shows of an entry: escapes, control characters and absurd lengths, each
// mixed with ordinary text, and the text read from real bytes by the codec.
#include "window/display.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/codec.h"
#include "support/case_name.h"

namespace {

using window::display_text;

// The codec's form of bytes in a file.
std::u16string read(std::string_view bytes) { return storage::decode_cp932(bytes); }

struct DisplayCase {
  const char* name;
  std::string bytes;  // a line as the file holds it
  std::u16string shown;
};
using testing_support::PrintTo;

const DisplayCase display_cases[] = {
    {"ordinary entry unchanged", "7:30,,\x8c\x8e,,,,\x8b\xe0,,\x96\x88", u"7:30,,月,,,,金,,毎"},
    {"duplicated NEC code of a symbol", "7:30,\x87\x90,x", u"7:30,≒,x"},
    {"IBM code of a numeral",
     "\xfa\x4a"
     "8:00",
     u"Ⅰ8:00"},
    {"IBM code of the not sign", "a\xfa\x54z", u"a￢z"},
    {"NEC-selected IBM kanji", "\xed\x40,\x96\x88", u"纊,毎"},
    {"NEC-selected IBM symbol", "\xee\xf9", u"￢"},
    {"two duplicated codes in a row", "\xed\x40\xfa\x4a", u"纊Ⅰ"},
    {"stray byte",
     "7:\x80"
     "30",
     u"7:\uFFFD30"},
    {"undefined single bytes", "\xa0\xfd\xfe\xff", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead byte at the line's end", "7:30\x81", u"7:30\uFFFD"},
    {"lead byte before an ASCII byte it cannot pair with",
     "\x81\x20"
     "a",
     u"\uFFFD a"},
    {"stray lead byte before a duplicated code", "\x85\xed\x40", u"\uFFFD纊"},
    {"lone LF inside a line", "7:30,a\nb\n", u"7:30,a↓b↓"},
    {"NUL, tab, a lone CR and DEL", std::string("a\0b\tc\rd\x7f", 8),
     u"a\uFFFDb\uFFFDc\uFFFDd\uFFFD"},
};

class DisplayOfALine : public ::testing::TestWithParam<DisplayCase> {};
INSTANTIATE_TEST_SUITE_P(, DisplayOfALine, ::testing::ValuesIn(display_cases),
                         testing_support::RowName{});

TEST_P(DisplayOfALine, ShowsAsTheUserReadsItAndKeepsItsBytes) {
  const DisplayCase& c = GetParam();
  EXPECT_EQ(display_text(read(c.bytes)), c.shown);
  EXPECT_EQ(storage::encode_cp932(read(c.bytes)), c.bytes) << "the text itself keeps its bytes";
}

TEST(DisplayText, TextThatIsNoFileTextShowsReplacementMarks) {
  EXPECT_EQ(display_text(u"a\xDE00"
                         u"b"),
            u"a\uFFFDb")
      << "a lone low surrogate";
  EXPECT_EQ(display_text(u"a\xD800"), u"a\uFFFD") << "a lone high surrogate";
  EXPECT_EQ(display_text(u"\U0001F514"), u"\U0001F514") << "a character beyond the BMP";
  EXPECT_EQ(display_text(u""), u"");
}

TEST(DisplayText, AnAbsurdlyLongLineIsCutWithAMark) {
  const std::size_t limit = window::display_limit;
  const std::u16string exact(limit, u'9');
  EXPECT_TRUE(display_text(exact) == exact) << "a text of the limit is whole";

  std::u16string absurd;
  absurd.append(10'000'000, u'7');
  const std::u16string shown = display_text(absurd);
  // Compared as a whole, so that a failure does not print a million characters.
  EXPECT_TRUE(shown == std::u16string(limit, u'7') + window::display_cut_mark);

  // Escapes count as what they show, and the cut never splits a pair of either kind.
  std::string duplicated;
  for (std::size_t i = 0; i < limit + 5; ++i) duplicated += "\xed\x40";
  EXPECT_TRUE(display_text(read(duplicated)) ==
              std::u16string(limit, u'纊') + window::display_cut_mark);
  std::u16string beyond = std::u16string(limit - 1, u'a') + u"\U0001F514";
  EXPECT_TRUE(display_text(beyond) == std::u16string(limit - 1, u'a') + window::display_cut_mark);
}

TEST(PickedText, AChoiceStandsForItsOwnTextOrForTheCharactersItShows) {
  EXPECT_EQ(window::picked_text(u"17"), u"17");
  EXPECT_EQ(window::picked_text(u"a\u2026"), u"a\u2026") << "a mark of its own is kept";
  EXPECT_EQ(window::picked_text(read("\xed\x40")), u"纊") << "saved in the usual code, as typed";
  EXPECT_EQ(window::picked_text(read("7\x80")), u"7\uFFFD") << "no character: refused, as typed";
  const std::u16string long_choice = read(std::string(window::display_limit, '1') + "\xed\x40");
  EXPECT_TRUE(window::picked_text(long_choice) == long_choice) << "a choice shown cut is whole";
}

}  // namespace
