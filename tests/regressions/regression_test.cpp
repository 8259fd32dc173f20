// Inputs that fuzzing found to crash, hang, leak or break a promise, kept
// after their fixes and run through the same cases the fuzz targets run
// (fuzz/harness.h). Each row opens with the fault it pins and says what the
// input must lead to now. The inputs are the fuzzers' own files, in one
// folder per target.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "fuzz/harness.h"

namespace pellamy {
namespace {

namespace fs = std::filesystem;

// PELLAMY_REGRESSIONS is a macro that has to be defined outside this source, as a path. Below it
// sits one folder per target, and the folder names are the strings that the tests pass to Input
// and that the last test lists again.
const fs::path kFolder = PELLAMY_REGRESSIONS;

// Reads one kept input whole, as raw bytes; binary mode keeps line ends from being translated on
// Windows. A file that cannot be opened is recorded as a failure but does not stop the test: the
// vector comes back empty and the case still runs on it. An ASSERT would not compile here, since
// it returns without a value.
std::vector<uint8_t> Input(const std::string& target, const std::string& file) {
  std::ifstream in(kFolder / target / file, std::ios::binary);
  EXPECT_TRUE(in) << target << "/" << file;
  // The empty braces make the end-of-stream iterator. Converting to uint8_t keeps bytes above 0x7F
  // intact: 0xC1 read as a signed char is -63 and is stored as 193.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct LoadFind {
  const char* file;
  const char* fault;
  uint32_t code;  // 0: the module is accepted
};
const std::vector<LoadFind> kLoadFinds = {
    {"event-table-over-header.plw",
     "An event table inside the header, over its expandedSize field, was accepted stored plain "
     "and refused stored compressed: its count read the stored size.",
     kErrorNotModuleFile},
    {"menu-table-in-header.plw",
     "A menu table inside the header (0xC1..0xC5), its count over the expandedSize field, was "
     "accepted stored plain and refused stored compressed.",
     kErrorNotModuleFile},
};

struct RunFind {
  const char* file;
  const char* fault;
  // Compared as a whole, so a missing, extra or reordered code fails the row. The first row below,
  // for example, needs the same code twice; a single report would not match.
  std::vector<uint32_t> codes;  // what the session reports, in order
};
const std::vector<RunFind> kRunFinds = {
    {"event-string-parameter.plw",
     "An OnMenuItemSelected procedure declaring a string parameter had a std::string copied from "
     "the "
     "address of the integer menu id.",
     {kErrorInvalidProgram, kErrorInvalidProgram}},
    {"string-doubling.plw",
     "A string appended to itself in a loop grew until an allocation of 2 GB: there was no bound "
     "on "
     "the length of a string.",
     {kErrorNoMemoryForModule}},
};

struct BitmapFind {
  const char* file;
  const char* fault;
  std::array<int32_t, 2> ids;  // palette module, true-colour module
};
// While this table is empty its test is skipped, and the bitmap folder must be empty or absent for
// the last test to pass.
const std::vector<BitmapFind> kBitmapFinds = {};

struct ProfileFind {
  const char* file;
  const char* fault;
  fuzz::ProfileOutcome outcome;
};
const std::vector<ProfileFind> kProfileFinds = {};

struct CompileFind {
  const char* file;
  const char* fault;
  bool compiles;
};
const std::vector<CompileFind> kCompileFinds = {
    {"invalid-utf8-in-text.pel",
     "A byte that is not UTF-8 inside a text stopped the lexer's loop over the text for good.",
     false},
    {"truecolor-without-images.pel",
     "A true-colour module without images, as plw build writes it, was refused: its empty "
     "colour-key table ended the image, an offset the loader took for one outside it.",
     true},
};

struct DumpFind {
  const char* file;
  const char* fault;
  int status;  // 0 clean, 1 refused or problems shown
};
const std::vector<DumpFind> kDumpFinds = {};

// A table without rows reports its test as skipped: an empty loop would
// pass while checking nothing.
template <class Row>
std::set<std::string> Files(const std::vector<Row>& rows) {
  // A set makes the order of the rows irrelevant and compares directly with the names found on
  // disk. Two rows for the same file count as one name.
  std::set<std::string> files;
  for (const Row& r : rows) files.insert(r.file);
  return files;
}

TEST(Regressions, ModuleLoading) {
  // GTEST_SKIP returns from the test body, so the loop is not reached.
  if (kLoadFinds.empty()) GTEST_SKIP() << "no find of fuzz_load is kept";
  for (const LoadFind& f : kLoadFinds) {
    // The trace lasts for one pass of the loop and is added to each failure within it, including a
    // failed open inside Input, so the message names the row.
    SCOPED_TRACE(std::string(f.file) + ": " + f.fault);
    EXPECT_EQ(fuzz::LoadModuleCase(Input("load", f.file)), f.code);
  }
}

TEST(Regressions, RunningModules) {
  if (kRunFinds.empty()) GTEST_SKIP() << "no find of fuzz_run is kept";
  for (const RunFind& f : kRunFinds) {
    SCOPED_TRACE(std::string(f.file) + ": " + f.fault);
    EXPECT_EQ(fuzz::RunModuleCase(Input("run", f.file)), f.codes);
  }
}

TEST(Regressions, LoadImageFile) {
  if (kBitmapFinds.empty()) GTEST_SKIP() << "no find of fuzz_bitmap is kept";
  for (const BitmapFind& f : kBitmapFinds) {
    SCOPED_TRACE(std::string(f.file) + ": " + f.fault);
    // Both ids are compared at once, in the order palette module, then true-colour module.
    EXPECT_EQ(fuzz::LoadImageFileCase(Input("bitmap", f.file)), f.ids);
  }
}

TEST(Regressions, ProfileFiles) {
  if (kProfileFinds.empty()) GTEST_SKIP() << "no find of fuzz_profile is kept";
  for (const ProfileFind& f : kProfileFinds) {
    SCOPED_TRACE(std::string(f.file) + ": " + f.fault);
    // The case runs once per row; its four results are then checked separately, so a failure shows
    // which of them differs and the others are still checked.
    const fuzz::ProfileOutcome got = fuzz::ProfileCase(Input("profile", f.file));
    EXPECT_EQ(got.intValue, f.outcome.intValue);
    EXPECT_EQ(got.stringValue, f.outcome.stringValue);
    EXPECT_EQ(got.written, f.outcome.written);
    EXPECT_EQ(got.readBack, f.outcome.readBack);
  }
}

TEST(Regressions, Compiling) {
  if (kCompileFinds.empty()) GTEST_SKIP() << "no find of fuzz_compile is kept";
  for (const CompileFind& f : kCompileFinds) {
    SCOPED_TRACE(std::string(f.file) + ": " + f.fault);
    // A row that expects false passes only if the case returns at all, which is what pins a former
    // endless loop.
    EXPECT_EQ(fuzz::CompileCase(Input("compile", f.file)), f.compiles);
  }
}

TEST(Regressions, Dumping) {
  if (kDumpFinds.empty()) GTEST_SKIP() << "no find of fuzz_dump is kept";
  for (const DumpFind& f : kDumpFinds) {
    SCOPED_TRACE(std::string(f.file) + ": " + f.fault);
    EXPECT_EQ(fuzz::DumpCase(Input("dump", f.file)), f.status);
  }
}

// A kept input that no row names would never run.
TEST(Regressions, EveryKeptInputHasItsRow) {
  // A new target needs an entry here as well as its own test, or files in its folder could go
  // without a row unnoticed.
  const std::vector<std::pair<std::string, std::set<std::string>>> targets = {
      {"load", Files(kLoadFinds)},       {"run", Files(kRunFinds)},
      {"bitmap", Files(kBitmapFinds)},   {"profile", Files(kProfileFinds)},
      {"compile", Files(kCompileFinds)}, {"dump", Files(kDumpFinds)},
  };
  for (const auto& [target, named] : targets) {
    std::set<std::string> present;
    std::error_code ec;
    // With the error code passed in, a folder that cannot be opened yields no entries instead of
    // throwing. An absent dump folder thus matches its empty table, while an absent load folder
    // fails against its two names.
    for (const auto& entry : fs::directory_iterator(kFolder / target, ec)) {
      // Every entry counts, subfolders and stray notes included, so the folders can hold nothing
      // but named inputs.
      present.insert(entry.path().filename().string());
    }
    // Equality works both ways: it catches a file without a row and a row whose file is gone.
    EXPECT_EQ(present, named) << target;
  }
}

}  // namespace
}  // namespace pellamy
