#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "storage/schedule_files.h"
#include "support/case_name.h"
#include "support/temp_folder.h"

namespace {

using storage::format_settings;
using storage::parse_settings;
using storage::Settings;
using testing_support::PrintTo;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;
using Choices = std::vector<std::u16string>;

void expect_settings(const Settings& got, const Settings& want) {
  EXPECT_EQ(got.hour_list, want.hour_list);
  EXPECT_EQ(got.min_list, want.min_list);
  EXPECT_EQ(got.wav_path, want.wav_path);
}

struct ParseCase {
  const char* name;
  std::string_view bytes;
  Settings settings;
};

const ParseCase parse_cases[] = {
    {"empty file gives no choices and no path", "", {}},
    {"one line gives only hour choices", "7,8\r\n", {{u"7", u"8"}, {}, u""}},
    {"two lines give both lists and no path",
     "7,8\r\n00,30\r\n",
     {{u"7", u"8"}, {u"00", u"30"}, u""}},
    {"empty first line does not end the reading",
     "\r\n00,30\r\nC:\\a.wav\r\n",
     {{}, {u"00", u"30"}, u"C:\\a.wav"}},
    {"empty second line gives no minute choices", "7\r\n\r\nx.wav\r\n", {{u"7"}, {}, u"x.wav"}},
    {"trailing comma gives an empty last choice", "7,8,\r\n", {{u"7", u"8", u""}, {}, u""}},
    {"a comma alone gives two empty choices", ",\r\n", {{u"", u""}, {}, u""}},
    {"blank after a comma stays part of the next choice", "7, 8\r\n", {{u"7", u" 8"}, {}, u""}},
    {"a path with commas is kept whole",
     "7\r\n00\r\nC:\\a,b\\c,d.wav\r\n",
     {{u"7"}, {u"00"}, u"C:\\a,b\\c,d.wav"}},
    {"lines after the third are ignored", "1\r\n2\r\n3\r\n4\r\n5", {{u"1"}, {u"2"}, u"3"}},
    {"last line without CR LF is read to the end", "1\r\n2\r\nx.wav", {{u"1"}, {u"2"}, u"x.wav"}},
    {"lone CR ends a line and lone LF belongs to it",
     "1\r2\n3\rp\nq",
     {{u"1"}, {u"2\n3"}, u"p\nq"}},
    {"a CP932 path is decoded",
     "\r\n\r\nC:\\\x89\xB9\\\x93\xFA.wav\r\n",
     {{}, {}, u"C:\\音\\日.wav"}},
};

class SettingsFileParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SettingsFileParse, ThreeLinesInTheirPlaces) {
  const ParseCase& c = GetParam();
  expect_settings(parse_settings(c.bytes), c.settings);
}
INSTANTIATE_TEST_SUITE_P(, SettingsFileParse, ::testing::ValuesIn(parse_cases),
                         testing_support::RowName{});

struct FormatCase {
  const char* name;
  Settings settings;
  std::string_view bytes;
};

const FormatCase format_cases[] = {
    {"nothing set still gives three lines", {}, "\r\n\r\n\r\n"},
    {"choices are joined by commas",
     {{u"7", u"8", u""}, {u"00", u" 30"}, u"x.wav"},
     "7,8,\r\n00, 30\r\nx.wav\r\n"},
    {"a path with commas is written whole", {{}, {}, u"C:\\a,b.wav"}, "\r\n\r\nC:\\a,b.wav\r\n"},
    {"the path is written as CP932", {{}, {}, u"音.wav"}, "\r\n\r\n\x89\xB9.wav\r\n"},
};

class SettingsFileFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SettingsFileFormat, ThreeLinesEachEndedByCrLf) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(format_settings(c.settings), c.bytes);
}
INSTANTIATE_TEST_SUITE_P(, SettingsFileFormat, ::testing::ValuesIn(format_cases),
                         testing_support::RowName{});

TEST(SettingsFileRoundTrip, RandomThreeLineFilesComeBackByteForByte) {
  // Lines of random bytes without CR, empty ones included; commas are frequent so that empty
  // choices at either end and in the middle all occur.
  std::mt19937 random(1990);
  std::uniform_int_distribution<int> length(0, 20), any(0, 255), kind(0, 3);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    for (int line = 0; line < 3; ++line) {
      const int size = length(random);
      for (int i = 0; i < size; ++i) {
        int b = kind(random) == 0 ? ',' : any(random);
        if (b == '\r') b = '\n';
        bytes += static_cast<char>(b);
      }
      bytes += "\r\n";
    }
    ASSERT_EQ(format_settings(parse_settings(bytes)), bytes) << "round " << round;
  }
}

TEST(SettingsFileRoundTrip, LoadThenSaveKeepsTheFileAndDropsExtraLines) {
  TempFolder folder;
  storage::SystemFiles files;
  const std::string three = "0,1,2,,23\r\n00,05, 30\r\n/music/a,b/\x89\xB9.wav\r\n";
  write_bytes("hour.ini", three);
  ASSERT_TRUE(storage::save_settings(files, storage::load_settings(files).settings));
  EXPECT_EQ(read_bytes("hour.ini"), three);

  write_bytes("hour.ini", three + "fourth\r\n");
  const Settings settings = storage::load_settings(files).settings;
  EXPECT_EQ(settings.wav_path, u"/music/a,b/音.wav");
  ASSERT_TRUE(storage::save_settings(files, settings));
  EXPECT_EQ(read_bytes("hour.ini"), three);
}

TEST(SettingsFileLoad, NoFileOrADirectoryReadsAsEmpty) {
  TempFolder folder;
  storage::SystemFiles files;
  EXPECT_EQ(storage::load_settings(files).status, storage::ReadStatus::absent);
  expect_settings(storage::load_settings(files).settings, {});
  std::filesystem::create_directory("hour.ini");
  EXPECT_NE(storage::load_settings(files).status, storage::ReadStatus::ok);
  expect_settings(storage::load_settings(files).settings, {});
}

TEST(SettingsFileDefaults, ChoicesAreWrittenAsTheClockTextWritesThem) {
  const Choices hours = storage::default_hour_choices();
  const Choices minutes = storage::default_minute_choices();
  ASSERT_EQ(hours.size(), 24u);
  ASSERT_EQ(minutes.size(), 60u);
  EXPECT_EQ(hours[0], u"0");
  EXPECT_EQ(hours[7], u"7");
  EXPECT_EQ(hours[23], u"23");
  EXPECT_EQ(minutes[0], u"00");
  EXPECT_EQ(minutes[5], u"05");
  EXPECT_EQ(minutes[59], u"59");
}

}  // namespace
