// plw new end to end: the folder it makes builds as made, and the character
// runs headless with its click, its menu and its kept values.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/portable/profile_file.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_folder.h"

namespace pellamy {
namespace {

namespace fs = std::filesystem;
using test::CommandPath;
using test::CommandResult;

class PlwNewTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::MakeScratchFolder("pellamy_plw_new"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // `plw ARGS` (paths without spaces or quotes).
  CommandResult Plw(const std::vector<std::string>& args) {
    std::string command = CommandPath(PLW_PATH);
    for (const std::string& a : args) command += " " + a;
    return test::RunCommand(command, dir);
  }

  int32_t Setting(const std::string& key) {
    return profile.ReadInt(settings(), "Pebble", key, -12345);
  }
  std::string settings() const { return (dir / "host.ini").string(); }

  fs::path dir;
  PortableProfileService profile;
};

// In a folder whose name cp932 cannot hold, so that every path of the
// toolchain's (arguments, sources, resources, modules) is seen to go through
// whole.
TEST_F(PlwNewTest, MakesACharacterThatBuildsAndRunsWithItsClickMenuAndKeptValues) {
  const fs::path folder = dir / fs::path(u8"Café") / "Pebble";
  CommandResult made = Plw({"new", test::PathText(folder)});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  for (const char* file : {"Pebble.pel", "README.md", "art/idle.bmp", "art/blink.bmp",
                           "art/happy.bmp", "art/bubble.bmp"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
  }
  const std::string readMe = test::ReadFileBytes(folder / "README.md");
  EXPECT_NE(readMe.find("plw build Pebble.pel -o Pebble.plw"), std::string::npos) << readMe;
  EXPECT_NE(readMe.find("pellamy --watch Pebble.pel"), std::string::npos) << readMe;

  const std::string module = test::PathText(folder / "Pebble.plw");
  CommandResult built = Plw({"build", test::PathText(folder / "Pebble.pel"), "-o", module});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.err, "");

  // Two seconds of walking, a click that the bubble answers, then "Stay
  // still" from the menu a right click shows; a second run counts on from
  // the kept count and stands still.
  const std::string target = "--target 100,100,400,300";
  CommandResult run = Plw({"run", "--settings", settings(), target, "--ticks", "20", "--click",
                           "0,48,64", "--pick", "10", "--click", "2,48,64", "--trace", module});
  // (--trace writes on stderr.)
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("offset 40,-88"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("text \"Clicks: 1\""), std::string::npos) << run.err;
  EXPECT_EQ(Setting("Clicks"), 1);
  EXPECT_EQ(Setting("Still"), 1);
  run = Plw({"run", "--settings", settings(), target, "--ticks", "3", "--click", "0,48,64",
             "--trace", module});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("text \"Clicks: 2\""), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("offset 2,-88"), std::string::npos) << run.err;
  EXPECT_EQ(Setting("Clicks"), 2);
  EXPECT_EQ(Setting("Still"), 1);
}

// Every plw command the read-me shows runs as written in the made folder.
TEST_F(PlwNewTest, TheReadMesCommandsRunAsWritten) {
  const fs::path folder = dir / "Pebble";
  ASSERT_EQ(Plw({"new", test::PathText(folder)}).status, 0);
  std::string readMe = test::ReadFileBytes(folder / "README.md");
  std::vector<std::string> commands;
  for (size_t at = 0; (at = readMe.find("\nplw ", at)) != std::string::npos;) {
    const size_t end = readMe.find('\n', at + 1);
    commands.push_back(readMe.substr(at + 5, end - at - 5));
    at = end;
  }
  ASSERT_GE(commands.size(), 4u) << readMe;
  // In the folder, as the read-me tells its reader.
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  bool settingsUsed = false;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    settingsUsed |= command.find("--settings") != std::string::npos;
#ifdef _WIN32
    if (command.find("--snapshot") != std::string::npos) continue;  // the read-me says Linux's
#endif
    CommandResult r = test::RunCommand(CommandPath(PLW_PATH) + " " + command, folder);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  fs::current_path(before);
  EXPECT_TRUE(settingsUsed);
#ifndef _WIN32
  EXPECT_TRUE(fs::is_regular_file(folder / "look.png"));
#endif
  // A click in each run, kept in the read-me's own settings file.
  const int runs = std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
#ifdef _WIN32
    if (c.find("--snapshot") != std::string::npos) return false;
#endif
    return c.find("--click 0,") != std::string::npos;
  });
  EXPECT_GE(runs, 1);
  EXPECT_EQ(profile.ReadInt(test::PathText(folder / "try.ini"), "Pebble", "Clicks", 0), runs);
}

// A folder that holds anything is left alone; no name is a usage error.
TEST_F(PlwNewTest, LeavesAFolderWithFilesAloneAndWantsAName) {
  const fs::path folder = dir / "Taken";
  fs::create_directories(folder);
  const std::string mine = (folder / "mine.txt").string();
  {
    std::FILE* f = std::fopen(mine.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("an author's work", f);
    std::fclose(f);
  }
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c :
       {Case{{"new", folder.string()}, 1}, Case{{"new"}, 2}, Case{{"new", "a", "b"}, 2}}) {
    SCOPED_TRACE(c.args.size());
    CommandResult r = Plw(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err, "");
  }
  EXPECT_EQ(test::ReadFileBytes(mine), "an author's work");
  EXPECT_FALSE(fs::exists(folder / "Taken.pel"));
  EXPECT_FALSE(fs::exists(dir / "a"));
}

}  // namespace
}  // namespace pellamy
