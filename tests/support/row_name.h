#pragma once
#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace pellamy::test {

// The name generator of a table of cases run with TEST_P: each instance is
// named after its row's `name` ("OnLoad fails: the load goes on" becomes
// OnLoad_fails_the_load_goes_on), so that every row is a ctest entry of its
// own and `ctest -R` reaches it.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    std::string out;
    bool gap = false;
    for (const char c : std::string(info.param.name)) {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        if (gap && !out.empty()) out += '_';
        out += c;
        gap = false;
      } else {
        gap = true;
      }
    }
    return out;
  }
};

}  // namespace pellamy::test
