// Live reload's build and watch: the module a source is built into, when a
// change counts, which files are watched, and what a failed build leaves.
#include "tools/plw/compiler/source_build.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace pellamy {
namespace {

namespace fs = std::filesystem;

TEST(WatchedModulePath, IsBesideTheSourceWithTheModulesExtension) {
  struct Case {
    const char* source;
    const char* module;
  };
  for (const Case& c :
       {Case{"a/hello.pel", "a/hello.plw"}, Case{"hello", "hello.plw"},
        Case{"dir.v2/hello", "dir.v2/hello.plw"}, Case{"C:\\x\\b.pel", "C:\\x\\b.plw"},
        Case{"two.dots.pel", "two.dots.plw"}, Case{"self.plw", "self.plw.plw"}}) {
    EXPECT_EQ(lang::WatchedModulePath(c.source), c.module) << c.source;
  }
}

// A 24-bit bitmap of width x 1 red pixels: its size changes with the width,
// so a rewrite is seen even within one tick of the file system's clock.
void WriteBitmap(const fs::path& path, int width) {
  const int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> file(54 + stride, 0);
  auto put = [&file](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<uint32_t>(file.size()));
  put(10, 54);
  put(14, 40);
  put(18, static_cast<uint32_t>(width));
  put(22, 1);
  file[26] = 1;
  file[28] = 24;
  for (int x = 0; x < width; ++x) file[54 + 3 * x + 2] = 0xFF;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Source(int mark, bool broken = false) {
  return "module \"Watched\"\nimage 1 \"art/pic.bmp\"\nconst Mark = " + std::to_string(mark) +
         "\nevent OnLoad(ref keep: int) {\n" + (broken ? "  if {\n" : "  AddPlacement(1, 0, 0)\n") +
         "}\n";
}

TEST(SourceWatch, AChangeCountsOnceSettledAndABrokenSourceKeepsTheModuleAndItsFilesWatched) {
  const fs::path dir = test::MakeScratchFolder("pellamy_source_watch");
  fs::create_directories(dir / "art");
  const fs::path source = dir / "watched.pel", picture = dir / "art" / "pic.bmp";
  const fs::path module = dir / "watched.plw";
  WriteBitmap(picture, 1);
  WriteText(source, Source(1));

  lang::SourceWatch watch(source.string());
  EXPECT_EQ(fs::path(watch.ModulePath()), module);
  std::vector<std::string> errors;
  ASSERT_TRUE(watch.Build(errors)) << (errors.empty() ? "" : errors.front());
  EXPECT_TRUE(errors.empty());
  ASSERT_TRUE(fs::is_regular_file(module));
  EXPECT_FALSE(fs::exists(dir / "watched.plw.tmp"));
  ASSERT_EQ(watch.Files().size(), 2u);
  EXPECT_EQ(fs::path(watch.Files()[1]).lexically_normal(), picture.lexically_normal());
  EXPECT_FALSE(watch.ChangedSinceBuild());
  EXPECT_FALSE(watch.Poll());

  // (what changes, what it becomes): each is seen at once, and counts on
  // the next look when nothing changed in between.
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  int width = 1;
  for (const Change& change : {Change{"the source", [&] { WriteText(source, Source(22)); }},
                               Change{"the picture", [&] { WriteBitmap(picture, ++width); }},
                               Change{"the picture taken away", [&] { fs::remove(picture); }}}) {
    SCOPED_TRACE(change.what);
    change.make();
    EXPECT_TRUE(watch.ChangedSinceBuild());
    EXPECT_FALSE(watch.Poll());
    EXPECT_TRUE(watch.Poll());
    watch.Build(errors);
    EXPECT_FALSE(watch.Poll());
  }
  // A change that goes on between two looks is not yet whole.
  WriteBitmap(picture, 1);
  EXPECT_FALSE(watch.Poll());
  WriteText(source, Source(333));
  EXPECT_FALSE(watch.Poll());
  EXPECT_TRUE(watch.Poll());
  ASSERT_TRUE(watch.Build(errors));
  const auto builtSize = fs::file_size(module);

  // A source that does not parse: the error in plw build's form, the last
  // module left in place, and the picture still watched.
  WriteText(source, Source(4, true));
  EXPECT_FALSE(watch.Build(errors));
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front().rfind(source.string() + ":5:", 0), 0u) << errors.front();
  EXPECT_EQ(fs::file_size(module), builtSize);
  EXPECT_EQ(watch.Files().size(), 2u);
  WriteBitmap(picture, 7);
  EXPECT_FALSE(watch.Poll());
  EXPECT_TRUE(watch.Poll());

  // A source past the size a build takes (a valid one, padded with a
  // comment): an error that says so, as fast as a missing file, and the
  // module and its watched files as they were.
  WriteText(source, Source(5) + "//" + std::string(lang::kSourceSizeMax, 'x') + "\n");
  EXPECT_FALSE(watch.Build(errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.front().rfind(source.string() + ": the source is ", 0), 0u) << errors.front();
  EXPECT_NE(errors.front().find("at most 16 MB"), std::string::npos) << errors.front();
  EXPECT_EQ(fs::file_size(module), builtSize);
  EXPECT_EQ(watch.Files().size(), 2u);

  std::error_code ec;
  fs::remove_all(dir, ec);
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// A compile that runs out of memory is a failed build that says so; it
// ended the host (an uncaught bad_alloc). The child process runs with its
// address space limited to a little above what it uses, far below what
// compiling the source needs (about 70 times its size).
TEST(SourceWatch, ACompileOutOfMemoryIsABuildErrorNotTheEnd) {
  const fs::path dir = test::MakeScratchFolder("pellamy_source_watch_memory");
  const fs::path source = dir / "large.pel";
  std::string text = "module \"Large\"\nevent OnLoad(ref keep: int) {\n";
  const std::string line = "  WriteSettingInt(\"A\", 1 + 2 * 3)\n";
  for (size_t size = text.size(); size < (2u << 20); size += line.size()) text += line;
  WriteText(source, text + "}\n");
  lang::SourceWatch watch(source.string());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    const rlim_t used = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{used + (40u << 20), used + (40u << 20)};
    setrlimit(RLIMIT_AS, &limit);
    std::vector<std::string> errors;
    const bool built = watch.Build(errors);
    const bool said =
        errors.size() == 1 &&
        errors.front() == source.string() + ": out of memory while building the module";
    _exit(!built && said ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(watch.ModulePath()));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
#endif

// An included file is watched like the source, also once it stops parsing
// (its error named in it), and a file it newly includes joins the watch.
TEST(SourceWatch, IncludedFilesAreWatchedAndABrokenOneNamesItself) {
  const fs::path dir = test::MakeScratchFolder("pellamy_source_watch_include");
  fs::create_directories(dir / "lib");
  const fs::path source = dir / "main.pel", lib = dir / "lib" / "lib.pel";
  const fs::path more = dir / "lib" / "more.pel";
  WriteText(source,
            "module \"Main\"\ninclude \"lib/lib.pel\"\nevent OnLoad(ref keep: int) { Hello() }\n");
  WriteText(lib, "proc Hello() { ConsoleWrite(\"hi\") }\n");
  WriteText(more, "const More = 1\n");

  lang::SourceWatch watch(source.string());
  std::vector<std::string> errors;
  ASSERT_TRUE(watch.Build(errors)) << (errors.empty() ? "" : errors.front());
  ASSERT_EQ(watch.Files().size(), 2u);
  EXPECT_EQ(fs::path(watch.Files()[1]).lexically_normal(), lib.lexically_normal());

  WriteText(lib, "proc Hello() {\n  if {\n}\n");
  EXPECT_FALSE(watch.Poll());
  EXPECT_TRUE(watch.Poll());
  EXPECT_FALSE(watch.Build(errors));
  ASSERT_FALSE(errors.empty());
  // The error names the included file (as the source spells its path) and
  // its line.
  const size_t line = errors.front().find(".pel:2:");
  ASSERT_NE(line, std::string::npos) << errors.front();
  EXPECT_EQ(fs::path(errors.front().substr(0, line + 4)).lexically_normal(), lib.lexically_normal())
      << errors.front();
  EXPECT_EQ(watch.Files().size(), 2u);

  // Fixed, and including one more file beside itself.
  WriteText(lib, "include \"more.pel\"\nproc Hello() { ConsoleWrite(\"hi\") }\n");
  EXPECT_FALSE(watch.Poll());
  EXPECT_TRUE(watch.Poll());
  ASSERT_TRUE(watch.Build(errors)) << (errors.empty() ? "" : errors.front());
  ASSERT_EQ(watch.Files().size(), 3u);
  EXPECT_EQ(fs::path(watch.Files()[2]).lexically_normal(), more.lexically_normal());
  WriteText(more, "const More = 22\n");
  EXPECT_FALSE(watch.Poll());
  EXPECT_TRUE(watch.Poll());

  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace pellamy
