// Names for the rows of a table of cases, so that each row is a test of its own that can be run
// alone: --gtest_filter='*/a_file_ending_in_CR_LF_gives_no_extra_item'.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace testing_support {

// The letters and digits of `text`, every run of anything else (blanks, punctuation, characters
// beyond ASCII) made one underscore between them: a name gtest accepts.
inline std::string case_name(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    name += c;
    gap = false;
  }
  return name.empty() ? "unnamed" : name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for rows that have a `name` field.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return case_name(info.param.name);
  }
};

// Shows a row as its name where gtest prints a parameter (listings, failures) rather than as its
// bytes. A test file brings it in with `using testing_support::PrintTo;` in the namespace of its
// rows, where gtest looks for it.
template <class Row>
requires requires(const Row& row) { std::string_view(row.name); }
void PrintTo(const Row& row, std::ostream* out) {
  *out << '"' << std::string_view(row.name) << '"';
}

}  // namespace testing_support
