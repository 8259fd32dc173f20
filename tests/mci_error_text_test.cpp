// The media error texts that our own services give (the headless host's,
// the Linux host's) are the platform's: under Wine every one is compared
// with what mciGetErrorString says for its code.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>

#include <string>

#include "host/portable/mci_error_text.h"

namespace pellamy {
namespace {

TEST(MciErrorText, EveryTextIsThePlatformsOwn) {
  int known = 0;
  for (uint32_t code = 0; code < 1024; ++code) {
    std::string ours;
    if (!MciErrorText(code, ours)) {
      EXPECT_TRUE(ours.empty()) << code;
      continue;
    }
    ++known;
    char platform[256] = {};
    ASSERT_TRUE(mciGetErrorStringA(code, platform, sizeof(platform))) << code;
    EXPECT_EQ(ours, platform) << code;
  }
  EXPECT_GE(known, 4);
}

}  // namespace
}  // namespace pellamy
