// The settings-file path and the recent-module list, on every profile service
// the build has (on the Windows build also the platform's own functions).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/settings_file.h"
#include "character/recent_modules.h"
#include "host/portable/profile_file.h"
#include "tests/support/child_process.h"
#include "tests/support/profile_files.h"
#include "tests/support/scratch_folder.h"

namespace pellamy {
namespace {

namespace fs = std::filesystem;

// Checks how a program's path turns into its settings file's path, and how recorded modules come
// back as a newest-first list. Two tables hold most of the expectations. The recent-module tests
// run once per profile service, with a fixture that supplies the service and a folder to work in.
// They record loads through that service, read the list back through it, then look at the file
// itself. Several cases start from a handwritten file, so reading is also tested on text that
// recording did not produce.
struct PathCase {
  const char* program;
  const char* settings;
};

// Only the part after the last separator is searched for an extension, and only its last dot
// counts: "char.tar.exe" gives "char.tar.ini", while the dot in "Tools.d" is left alone. A name
// without an extension gains ".ini", and a bare trailing dot is not doubled. A drive prefix
// without a backslash, as in "C:char.exe", is kept.
const PathCase kPathCases[] = {
    {"C:\\Tools\\char.exe", "C:\\Tools\\char.ini"},
    {"C:\\Tools\\char.tar.exe", "C:\\Tools\\char.tar.ini"},
    {"C:\\Tools\\char.", "C:\\Tools\\char.ini"},
    {"C:\\Tools\\char", "C:\\Tools\\char.ini"},
    {"C:\\Tools.d\\char", "C:\\Tools.d\\char.ini"},
    {"C:char.exe", "C:char.ini"},
    {"char.exe", "char.ini"},
    {"/opt/pellamy.d/pellamy", "/opt/pellamy.d/pellamy.ini"},
    {"/opt/pellamy/pellamy.bin", "/opt/pellamy/pellamy.ini"},
    // UTF-8 names: "\xE3\x81\x81" (a small a) ends in a byte that would
    // begin a double-byte character in cp932, and must not hide the separator.
    {"C:\\a.b\xE3\x81\x81\\char", "C:\\a.b\xE3\x81\x81\\char.ini"},
    {"C:\\\xE8\xA1\xA8\\char.exe", "C:\\\xE8\xA1\xA8\\char.ini"},
};

TEST(SettingsPathTest, FromProgramPath) {
  for (const PathCase& c : kPathCases) {
    EXPECT_EQ(SettingsPathForProgram(c.program), c.settings) << c.program;
  }
}

// pellamy.exe: beside the program unless the installer's marker is there;
// installed, in the user's application data, whatever the program's name.
struct HostPathCase {
  const char* program;
  bool installed;
  const char* appData;
  const char* marker;
  const char* settings;
};

const HostPathCase kHostPathCases[] = {
    {"C:\\Pellamy\\pellamy.exe", false, "C:\\Users\\u\\AppData\\Roaming",
     "C:\\Pellamy\\pellamy.installed", "C:\\Pellamy\\pellamy.ini"},
    {"C:\\Users\\u\\AppData\\Local\\Programs\\Pellamy\\pellamy.exe", true,
     "C:\\Users\\u\\AppData\\Roaming",
     "C:\\Users\\u\\AppData\\Local\\Programs\\Pellamy\\pellamy.installed",
     "C:\\Users\\u\\AppData\\Roaming\\Pellamy\\pellamy.ini"},
    {"C:\\P\\renamed.exe", true, "D:\\Roaming\\", "C:\\P\\pellamy.installed",
     "D:\\Roaming\\Pellamy\\pellamy.ini"},
    // Installed, yet the system names no application-data folder.
    {"C:\\P\\pellamy.exe", true, "", "C:\\P\\pellamy.installed", "C:\\P\\pellamy.ini"},
    {"pellamy.exe", true, "C:\\R", "pellamy.installed", "C:\\R\\Pellamy\\pellamy.ini"},
    {"C:\\\xE8\xA1\xA8\\pellamy.exe", true, "C:\\\xE3\x81\x81",
     "C:\\\xE8\xA1\xA8\\pellamy.installed", "C:\\\xE3\x81\x81\\Pellamy\\pellamy.ini"},
};

TEST(SettingsPathTest, InstalledOrBesideTheProgram) {
  for (const HostPathCase& c : kHostPathCases) {
    EXPECT_EQ(InstalledMarkerPath(c.program), c.marker) << c.program;
    EXPECT_EQ(HostSettingsPath(c.program, c.installed, c.appData), c.settings) << c.program;
    const std::string folder = HostSettingsFolder(c.installed, c.appData);
    const std::string settings = c.settings;
    if (folder.empty()) {
      EXPECT_EQ(settings, SettingsPathForProgram(c.program)) << c.program;
    } else {
      EXPECT_EQ(folder + "\\pellamy.ini", settings) << c.program;
    }
  }
}

// plw run's own file: the user's configuration folder on Linux; on Windows
// beside plw.exe where that folder takes files, else the application data.
TEST(SettingsPathTest, PlwRunKeepsItsFileWhereTheUserMayWrite) {
  struct Case {
    const char* xdgConfigHome;
    const char* home;
    const char* settings;
  };
  const Case linuxCases[] = {
      {"/x/config", "/home/u", "/x/config/pellamy/plw.ini"},
      {"/x/config/", "/home/u", "/x/config/pellamy/plw.ini"},
      {nullptr, "/home/u", "/home/u/.config/pellamy/plw.ini"},
      {"", "/home/u", "/home/u/.config/pellamy/plw.ini"},
      // A relative XDG_CONFIG_HOME is invalid and ignored.
      {"config", "/home/u", "/home/u/.config/pellamy/plw.ini"},
      {nullptr, nullptr, "plw.ini"},
  };
  for (const Case& c : linuxCases) {
    EXPECT_EQ(PlwSettingsPath(c.xdgConfigHome, c.home), c.settings)
        << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)");
  }
  struct WindowsCase {
    const char* program;
    bool besideWritable;
    const char* appData;
    const char* settings;
  };
  const WindowsCase windowsCases[] = {
      {"C:\\Tools\\plw.exe", true, "C:\\Users\\u\\AppData\\Roaming", "C:\\Tools\\plw.ini"},
      {"C:\\Program Files\\Pellamy\\plw.exe", false, "C:\\Users\\u\\AppData\\Roaming",
       "C:\\Users\\u\\AppData\\Roaming\\Pellamy\\plw.ini"},
      {"C:\\P\\plw.exe", false, "D:\\Roaming\\", "D:\\Roaming\\Pellamy\\plw.ini"},
      {"C:\\P\\plw.exe", false, "", "C:\\P\\plw.ini"},
  };
  for (const WindowsCase& c : windowsCases) {
    EXPECT_EQ(PlwSettingsPathWindows(c.program, c.besideWritable, c.appData), c.settings)
        << c.program;
  }
}

using Load = std::pair<std::string, std::string>;

// One row: the file's starting text, the modules loaded in order, then the list and the file
// expected after the last load.
struct RecentCase {
  const char* what;
  const char* before;  // nullptr: no settings file
  std::vector<Load> loads;
  // Flat, newest first: name, path, name, path, so two modules make four strings.
  RecentModuleList listAfter;
  // nullptr: the file must be untouched, byte for byte, or still absent if there was none. The
  // rows that use it have no loads, so they show that reading writes nothing.
  const char* fileAfter;
};

const std::string kName33(33, 'n');
// 3 + 252 + 4 = 259 characters, the longest path that LongTextsAreCut expects back; kName33 is the
// same for names.
const std::string kPath259 = "C:\\" + std::string(252, 'p') + ".plw";

const std::vector<RecentCase>& RecentCases() {
  static const std::vector<RecentCase> cases = {
      {"no settings file", nullptr, {}, {}, nullptr},
      {"the first load",
       nullptr,
       {{"Cat", "C:\\m\\cat.plw"}},
       {{"Cat", "C:\\m\\cat.plw"}},
       "[RecentModule]\nMax=4\nN1=Cat\nP1=C:\\m\\cat.plw\n"},
      {"reloading entry 3 makes it entry 1",
       "[RecentModule]\r\nMax=4\r\nN1=A\r\nP1=a\r\nN2=B\r\nP2=b\r\nN3=C\r\nP3=c\r\n",
       {{"C", "c"}},
       {{"C", "c"}, {"A", "a"}, {"B", "b"}},
       "[RecentModule]\nMax=4\nN1=C\nP1=c\nN2=A\nP2=a\nN3=B\nP3=b\n"},
      {"reloading entry 1 changes nothing",
       "[RecentModule]\r\nMax=4\r\nN1=A\r\nP1=a\r\nN2=B\r\nP2=b\r\n",
       {{"A", "a"}},
       {{"A", "a"}, {"B", "b"}},
       "[RecentModule]\nMax=4\nN1=A\nP1=a\nN2=B\nP2=b\n"},
      {"another spelling of the path, another name: new entries",
       "[RecentModule]\r\nMax=4\r\nN1=Cat\r\nP1=C:\\m\\cat.plw\r\n",
       {{"Cat", "c:\\m\\cat.plw"}, {"Kitty", "C:\\m\\cat.plw"}},
       {{"Kitty", "C:\\m\\cat.plw"}, {"Cat", "c:\\m\\cat.plw"}, {"Cat", "C:\\m\\cat.plw"}},
       "[RecentModule]\nMax=4\nN1=Kitty\nP1=C:\\m\\cat.plw\nN2=Cat\nP2=c:\\m\\cat.plw\nN3=Cat\n"
       "P3=C:\\m\\cat.plw\n"},
      {"names compare with case",
       "[RecentModule]\r\nMax=4\r\nN1=cat\r\nP1=x\r\n",
       {{"Cat", "x"}},
       {{"Cat", "x"}, {"cat", "x"}},
       "[RecentModule]\nMax=4\nN1=Cat\nP1=x\nN2=cat\nP2=x\n"},
      {"only the first of two equal entries moves",
       "[RecentModule]\r\nMax=5\r\nN1=A\r\nP1=a\r\nN2=B\r\nP2=b\r\nN3=C\r\nP3=c\r\nN4=A\r\n"
       "P4=a\r\nN5=D\r\nP5=d\r\n",
       {{"A", "a"}},
       {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"A", "a"}, {"D", "d"}},
       "[RecentModule]\nMax=5\nN1=A\nP1=a\nN2=B\nP2=b\nN3=C\nP3=c\nN4=A\nP4=a\nN5=D\nP5=d\n"},
      {"the oldest entry drops out at the default limit",
       "[RecentModule]\r\nN1=A\r\nP1=a\r\nN2=B\r\nP2=b\r\nN3=C\r\nP3=c\r\nN4=D\r\nP4=d\r\n",
       {{"E", "e"}},
       {{"E", "e"}, {"A", "a"}, {"B", "b"}, {"C", "c"}},
       "[RecentModule]\nN1=E\nP1=e\nN2=A\nP2=a\nN3=B\nP3=b\nN4=C\nP4=c\nMax=4\n"},
      {"Max 2: the last two of three, an old third entry stays unread",
       "[RecentModule]\r\nMax=2\r\nN3=Old\r\nP3=old\r\n",
       {{"A", "a"}, {"B", "b"}, {"C", "c"}},
       {{"C", "c"}, {"B", "b"}},
       "[RecentModule]\nMax=2\nN3=Old\nP3=old\nN1=C\nP1=c\nN2=B\nP2=b\n"},
      {"Max 0: always empty, only Max is written",
       "[RecentModule]\r\nMax=0\r\nN1=A\r\nP1=a\r\n",
       {{"B", "b"}},
       {},
       "[RecentModule]\nMax=0\nN1=A\nP1=a\n"},
      {"a negative Max: nothing read, the current module written alone",
       "[RecentModule]\r\nMax=-1\r\nN1=A\r\nP1=a\r\nN2=B\r\nP2=b\r\n",
       {{"C", "c"}, {"D", "d"}},
       {},
       "[RecentModule]\nMax=-1\nN1=D\nP1=d\nN2=B\nP2=b\n"},
      {"a name without a path ends the list",
       "[RecentModule]\r\nMax=4\r\nN1=A\r\nP1=a\r\nN2=B\r\nN3=C\r\nP3=c\r\n",
       {},
       {{"A", "a"}},
       nullptr},
      {"an empty name ends the list",
       "[RecentModule]\r\nN1=\r\nP1=a\r\nN2=B\r\nP2=b\r\n",
       {},
       {},
       nullptr},
      {"an incomplete entry is overwritten by the next load",
       "[RecentModule]\r\nMax=4\r\nN1=A\r\nP1=a\r\nN2=B\r\nN3=C\r\nP3=c\r\n",
       {{"D", "d"}},
       {{"D", "d"}, {"A", "a"}, {"C", "c"}},
       "[RecentModule]\nMax=4\nN1=D\nP1=d\nN2=A\nN3=C\nP3=c\nP2=a\n"},
      {"a quoted name keeps its blanks; an empty last name ends the list",
       "[RecentModule]\r\nN1=\"   n\"\r\nP1=C:\\x.plw\r\nN2=",
       {},
       {{"   n", "C:\\x.plw"}},
       nullptr},
  };
  return cases;
}

class RecentModulesTest : public testing::TestWithParam<test::ServiceKind> {
 protected:
  void SetUp() override {
    service_ = test::MakeProfileService(GetParam());
    // The service's name is part of the folder's name, which keeps the services' files apart.
    folder_ = test::MakeScratchFolder(std::string("settings-") + GetParam().name);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, so leftovers do not
    // fail a test.
    fs::remove_all(folder_, ignored);
  }

  std::unique_ptr<ProfileService> service_;
  fs::path folder_;
};

TEST_P(RecentModulesTest, Cases) {
  int index = 0;
  for (const RecentCase& c : RecentCases()) {
    ++index;
    SCOPED_TRACE(c.what);
    // A new file for each row, so that no row reads entries left by the one before.
    const fs::path file = folder_ / ("settings" + std::to_string(index) + ".ini");
    if (c.before != nullptr) test::WriteBytes(file, c.before);
    for (const Load& load : c.loads) {
      EXPECT_TRUE(RecordRecentModule(*service_, file.string(), load.first, load.second));
    }
    EXPECT_EQ(ReadRecentModules(*service_, file.string()), c.listAfter);
    if (c.fileAfter != nullptr) {
      // Compared as entries because the starting texts end lines in CR LF and the expected ones in
      // LF, and the services may lay out lines differently.
      EXPECT_EQ(test::ProfileEntries(test::ReadBytes(file)), c.fileAfter);
    } else if (c.before != nullptr) {
      EXPECT_EQ(test::ReadBytes(file), c.before);
    } else {
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

// A long name and path come back cut to their buffers, and the cut entry is
// then a different one from the module that is loaded again.
TEST_P(RecentModulesTest, LongTextsAreCut) {
  const std::string file = (folder_ / "long.ini").string();
  const std::string name = kName33 + "xyz";
  const std::string path = kPath259 + "xyz";
  ASSERT_TRUE(RecordRecentModule(*service_, file, name, path));
  EXPECT_EQ(ReadRecentModules(*service_, file), (RecentModuleList{{kName33, kPath259}}));
  ASSERT_TRUE(RecordRecentModule(*service_, file, name, path));
  EXPECT_EQ(ReadRecentModules(*service_, file),
            (RecentModuleList{{kName33, kPath259}, {kName33, kPath259}}));
  ASSERT_TRUE(RecordRecentModule(*service_, file, kName33, kPath259));
  EXPECT_EQ(ReadRecentModules(*service_, file),
            (RecentModuleList{{kName33, kPath259}, {kName33, kPath259}}));
}

// Native paths are UTF-8; the list gives back each path as it was recorded,
// one with characters that cp932 lacks too. On Windows the file keeps a path
// in cp932 where it can (as it always has) and otherwise in UTF-8 behind a
// mark, longer than a cp932 path's buffer if need be.
TEST_P(RecentModulesTest, EveryPathComesBackAsItWasRecorded) {
  const std::string file = (folder_ / "paths.ini").string();
  const std::string japanese = "C:\\\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xA9\\m.plw";
  const std::string cafe = "C:\\Caf\xC3\xA9 \xCE\xA9\\m.plw";
  std::vector<std::string> paths = {japanese, cafe};
#ifdef _WIN32
  // 209 UTF-16 units: a path, though 409 bytes long.
  std::string deep = "C:\\";
  for (int i = 0; i < 200; ++i) deep += "\xC3\xA9";
  deep += "\\m.plw";
  paths.push_back(deep);
#endif
  for (const std::string& path : paths) {
    ASSERT_TRUE(RecordRecentModule(*service_, file, "M", path));
  }
  ASSERT_TRUE(RecordRecentModule(*service_, file, "M", cafe));
  RecentModuleList expected = {{"M", cafe}};
  for (size_t i = paths.size(); i-- > 0;) {
    if (paths[i] != cafe) expected.push_back({"M", paths[i]});
  }
  EXPECT_EQ(ReadRecentModules(*service_, file), expected);
#ifdef _WIN32
  EXPECT_EQ(test::ProfileEntries(test::ReadBytes(file)),
            "[RecentModule]\nMax=4\nN1=M\nP1=<utf-8>" + cafe + "\nN2=M\nP2=<utf-8>" + deep +
                "\nN3=M\nP3=C:\\\x83\x4C\x83\x83\x83\x89\\m.plw\n");
#endif
}

// A settings file that cannot be written keeps what it had; one that cannot
// be read gives the empty list.
TEST_P(RecentModulesTest, UnusableFile) {
  // A folder under the settings file's name can be neither read nor written as a file, whatever
  // rights the test runs with.
  const fs::path folderAsFile = folder_ / "folder.ini";
  fs::create_directory(folderAsFile);
  EXPECT_EQ(ReadRecentModules(*service_, folderAsFile.string()), RecentModuleList{});
  EXPECT_FALSE(RecordRecentModule(*service_, folderAsFile.string(), "A", "a"));
  EXPECT_TRUE(fs::is_directory(folderAsFile));
  // The parent folder does not exist, and recording must fail rather than leave a file there.
  const fs::path missing = folder_ / "missing" / "settings.ini";
  EXPECT_FALSE(RecordRecentModule(*service_, missing.string(), "A", "a"));
  EXPECT_FALSE(fs::exists(missing));
}

// Two hosts starting at once each record their module; the list only ever
// pairs a module's name with its own path. Each record was once a read and
// then a write per key, so one host's N1 could land beside the other's P1.
TEST(RecentModulesProcesses, TwoHostsStartingAtOnceKeepEveryPairWhole) {
  constexpr int kRecords = 150;
  const fs::path folder = test::MakeScratchFolder("recent-race");
  const fs::path file = folder / "host.ini";
  const fs::path snapshot = folder / "snapshot.ini";
  const std::string alpha = (folder / "alpha" / "alpha.plw").string();
  const std::string beta = (folder / "beta" / "beta.plw").string();
  const auto wholePairs = [&](const RecentModuleList& list) {
    for (const RecentModule& entry : list) {
      if (!((entry.name == "Alpha" && entry.path == alpha) ||
            (entry.name == "Beta" && entry.path == beta))) {
        return false;
      }
    }
    return true;
  };
  test::ChildProcess first, second;
  ASSERT_TRUE(
      first.Start(RECENT_WRITER_PATH, {file.string(), "Alpha", alpha, std::to_string(kRecords)}));
  ASSERT_TRUE(
      second.Start(RECENT_WRITER_PATH, {file.string(), "Beta", beta, std::to_string(kRecords)}));
  // The list as a host reads it, from one copy of the file at a time.
  PortableProfileService reader;
  int broken = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string bytes = test::ReadBytes(file);
    if (bytes.empty()) continue;
    test::WriteBytes(snapshot, bytes);
    if (!wholePairs(ReadRecentModules(reader, snapshot.string()))) ++broken;
  }
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(broken, 0);
  const RecentModuleList list = ReadRecentModules(reader, file.string());
  EXPECT_EQ(list.size(), 2u);
  EXPECT_TRUE(wholePairs(list)) << test::ReadBytes(file);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Runs each TEST_P above once per entry of kProfileServices, with the service's name as the suffix
// of the test's name, such as "Cases/portable".
INSTANTIATE_TEST_SUITE_P(Services, RecentModulesTest, testing::ValuesIn(test::kProfileServices),
                         test::ProfileServiceName);

}  // namespace
}  // namespace pellamy
