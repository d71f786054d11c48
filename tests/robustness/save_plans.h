// The two plans that the kill test's child saves in turn; clock.ini must always hold one of
// them whole. They differ in length, so that a file cut short or overwritten in part shows.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace robustness {

inline std::array<std::vector<std::u16string>, 2> save_plans() {
  std::array<std::vector<std::u16string>, 2> plans;
  for (int i = 0; i < 3000; ++i) {
    std::u16string time = u"7:";
    time += static_cast<char16_t>(u'0' + i % 6);
    time += static_cast<char16_t>(u'0' + i % 10);
    plans[0].push_back(time + u",,月,,,,金,,毎");
    if (i < 2000) plans[1].push_back(time + u",日,,,,,,土,単,");
  }
  return plans;
}

}  // namespace robustness
