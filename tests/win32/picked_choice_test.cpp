// A choice picked from a box's list that shows otherwise than its own text: registering takes
// the choice's own text, never the marks it shows with.
#include <filesystem>
#include <string>
#include <vector>

#include "win32_test_support.h"

#include "support/case_name.h"

namespace {

using testing_support::PrintTo;
using testing_support::read_bytes;
using testing_support::write_bytes;
using window::Control;
using namespace win32_testing;

// 日,月,火,水,木,金,土,毎 in CP932: the week as the window starts.
const std::string every_day_weekly =
    ",\x93\xfa,\x8c\x8e,\x89\xce,\x90\x85,\x96\xd8,\x8b\xe0,\x93\x79,\x96\x88";

const std::string long_hour(1'100, '1');  // longer than a choice shows

struct PickCase {
  const char* name;
  std::string hours;    // the second choice is the one picked
  std::wstring shown;   // what the box shows once it is picked
  std::wstring notice;  // the box the registration shows, if any
  std::string line;     // the entry written, if any
};

const PickCase pick_cases[] = {
    {"a choice holding a lone LF", "7,1\n2", L"1↓2", L"時刻に使えない文字が含まれています。", ""},
    {"a choice cut to fit", "7," + long_hour, std::wstring(1'024, L'1') + L"…", L"",
     long_hour + ":30" + every_day_weekly + "\r\n"},
};

// The whole text of a control, however long.
std::wstring whole_text(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

class PickedChoice : public Win32FormTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickedChoice, RegistersTheChoicesOwnText) {
  const PickCase& c = GetParam();
  write_bytes("hour.ini", c.hours + "\r\n00,30\r\n\r\n");
  open();
  pick(Control::Combo1, 1);
  ASSERT_EQ(whole_text(hwnd(Control::Combo1)).size(), c.shown.size());
  ASSERT_TRUE(whole_text(hwnd(Control::Combo1)) == c.shown);
  pick(Control::on_time, 1);
  click(Control::save);
  if (c.notice.empty()) {
    EXPECT_TRUE(calls.boxes.empty());
    const std::string written = read_bytes("clock.ini");
    EXPECT_TRUE(written == c.line) << "written: " << written.size() << " bytes";
  } else {
    ASSERT_EQ(calls.boxes.size(), 1u);
    EXPECT_TRUE(calls.boxes[0].text == c.notice) << utf8(calls.boxes[0].text.c_str());
    EXPECT_FALSE(std::filesystem::exists("clock.ini"));
    EXPECT_TRUE(list_items().empty());
  }
}
INSTANTIATE_TEST_SUITE_P(, PickedChoice, ::testing::ValuesIn(pick_cases),
                         testing_support::RowName{});

}  // namespace
