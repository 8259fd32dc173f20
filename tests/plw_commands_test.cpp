// The plw command line itself: every way of asking for help answers on
// standard output with status 0, before a command looks at its files, and
// what is not a command stays a usage error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/manual_page.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_folder.h"

namespace pellamy {
namespace {

namespace fs = std::filesystem;

class PlwCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::MakeScratchFolder("plw-commands"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  test::CommandResult Plw(const std::string& args) {
    return test::RunCommand(test::CommandPath(PLW_PATH) + " " + args, dir);
  }
  fs::path dir;
};

TEST_F(PlwCommandsTest, HelpIsAnsweredWithTheUsage) {
  const struct {
    const char* args;
    const char* usage;  // how standard output begins
  } cases[] = {
      {"--help", "usage: plw COMMAND"},
      {"-h", "usage: plw COMMAND"},
      {"help", "usage: plw COMMAND"},
      {"build --help", "usage: plw build SOURCE -o MODULE"},
      {"build -h", "usage: plw build SOURCE -o MODULE"},
      // Help comes before the arguments are looked at.
      {"build missing.pel -o out.plw --help", "usage: plw build SOURCE -o MODULE"},
      {"dump --help", "usage: plw dump MODULE"},
      {"dump -h", "usage: plw dump MODULE"},
      {"run --help", "usage: plw run [options] MODULE"},
      {"run -h", "usage: plw run [options] MODULE"},
      {"expand --help", "usage: plw expand MODULE OUT"},
      {"expand -h", "usage: plw expand MODULE OUT"},
      {"new --help", "usage: plw new NAME"},
      {"new -h", "usage: plw new NAME"},
      {"help dump", "usage: plw dump MODULE"},
      {"help run", "usage: plw run [options] MODULE"},
  };
  for (const auto& c : cases) {
    const test::CommandResult r = Plw(c.args);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(test::WithoutCarriageReturns(r.out).rfind(c.usage, 0), 0u) << c.args << " printed:\n"
                                                                         << r.out;
  }
  // plw new --help made no folder named --help, and nothing else was made.
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "stdout.bin" || name == "stderr.txt") << name;
  }
}

TEST_F(PlwCommandsTest, ListsEveryCommandAndRefusesWhatIsNone) {
  const std::string all = test::WithoutCarriageReturns(Plw("--help").out);
  for (const char* command : {"plw build", "plw dump", "plw run", "plw expand", "plw new"}) {
    EXPECT_NE(all.find(command), std::string::npos) << command;
  }
  // Build's options are listed with it.
  EXPECT_NE(Plw("build --help").out.find("--no-compress"), std::string::npos);
  EXPECT_NE(Plw("run --help").out.find("--ticks"), std::string::npos);

  for (const char* args : {"", "frobnicate", "help frobnicate", "help build extra", "--helpx"}) {
    const test::CommandResult r = Plw(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err.find("usage: plw COMMAND"), std::string::npos) << args << "\n" << r.err;
  }
  // After "--" a --help is an argument, here run's module.
  const test::CommandResult r = Plw("run -- --help");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
}

#ifndef _WIN32
// The manual page's RUN OPTIONS are the options plw run --help lists, each
// in the same words and order (the Windows plw's defaults differ, and it has
// no manual page).
TEST_F(PlwCommandsTest, TheManualPageListsTheRunOptionsAsHelpDoes) {
  const auto manual = test::ManualEntries(PELLAMY_DOCS "/man/plw.1", ".SH RUN OPTIONS");
  ASSERT_FALSE(manual.empty()) << PELLAMY_DOCS "/man/plw.1";
  std::string listed;
  for (const auto& [heading, text] : manual) {
    char left[64];
    std::snprintf(left, sizeof left, "  %-24s ", heading.c_str());
    listed += left + text + "\n";
  }
  const test::CommandResult help = Plw("run --help");
  ASSERT_EQ(help.status, 0);
  // The lines between the usage and the settings file's place.
  std::istringstream lines(help.out);
  std::string line, options;
  while (std::getline(lines, line)) {
    if (line.rfind("  --", 0) == 0) options += line + "\n";
  }
  EXPECT_EQ(listed, options);
}
#endif

}  // namespace
}  // namespace pellamy
