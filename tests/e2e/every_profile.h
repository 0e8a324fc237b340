// One test run through a table of terminal profiles: a parameterised fixture
// whose test names end in the profile's name. To use it, derive a fixture
// of the test's own and instantiate it with a table:
//
//   class HeldKey : public OnEveryProfile {};
//   TEST_P(HeldKey, EndsOnTheLastPage) {
//     ShellSession sh(dir, PtyOptions{.terminal = GetParam()});
//     ...
//   }
//   INSTANTIATE_TEST_SUITE_P(Profiles, HeldKey, ::testing::ValuesIn(profiles::Table()),
//                            ProfileName);
//
// which runs as Profiles/HeldKey.EndsOnTheLastPage/CursorOnly and so on.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "terminal_profile.h"

namespace vorn::testing {

class OnEveryProfile : public ::testing::TestWithParam<TerminalProfile> {};

inline std::string ProfileName(const ::testing::TestParamInfo<TerminalProfile>& info) {
  return info.param.name;
}

// A profile in a failure message: its name.
inline void PrintTo(const TerminalProfile& profile, std::ostream* os) { *os << profile.name; }

}  // namespace vorn::testing
