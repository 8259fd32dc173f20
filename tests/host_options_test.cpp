// The options of `pellamy`: what the parser makes of argument lists, and
// the manual page's OPTIONS section against the table the parser and
// --help read.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_options.h"
#include "tests/support/manual_page.h"

namespace pellamy {
namespace {

struct ParseCase {
  std::vector<std::string> args;
  const char* options;  // what was set, as Describe gives it, when problem is empty
  const char* problem;
};

// The fields that were set.
std::string Describe(const HostOptions& o) {
  std::string text;
  const auto add = [&text](const std::string& field) {
    if (!text.empty()) text += ' ';
    text += field;
  };
  if (!o.settings.empty()) add("settings=" + o.settings);
  if (!o.module.empty()) add("module=" + o.module);
  if (!o.watch.empty()) add("watch=" + o.watch);
  if (o.trust) add("trust");
  if (o.version) add("version");
  if (o.help) add("help");
  return text;
}

TEST(ParseHostOptions, ReadsEachOptionAndRefusesWhatIsNotOne) {
  const ParseCase cases[] = {
      {{}, "", ""},
      {{"m.plw"}, "module=m.plw", ""},
      {{"--settings", "s.ini", "m.plw"}, "settings=s.ini module=m.plw", ""},
      {{"--settings=s.ini", "--settings", "t.ini"}, "settings=t.ini", ""},
      // A value is the next argument, whatever it looks like.
      {{"--settings", "-x", "--watch", "--trust"}, "settings=-x watch=--trust", ""},
      {{"--trust", "m.plw"}, "module=m.plw trust", ""},
      {{"--", "-m.plw"}, "module=-m.plw", ""},
      {{"-"}, "module=-", ""},
      {{"--", "--"}, "module=--", ""},
      {{"--", "--version"}, "module=--version", ""},
      // --version and --help answer wherever they stand before "--".
      {{"--bogus", "--version", "--help"}, "version", ""},
      {{"--settings", "--help"}, "help", ""},
      {{"a", "b", "--help"}, "help", ""},
      {{"--settings"}, "", "--settings needs FILE"},
      {{"--settings="}, "", "--settings needs FILE"},
      {{"--watch"}, "", "--watch needs SOURCE"},
      {{"--watch=", "s.pel"}, "", "--watch needs SOURCE"},
      {{"--trust=m.plw"}, "", "unknown option '--trust=m.plw'"},
      {{"--version=1"}, "", "unknown option '--version=1'"},
      {{"--settingsx"}, "", "unknown option '--settingsx'"},
      {{"-h"}, "", "unknown option '-h'"},
      {{"a", "b"}, "", "more than one module given"},
      {{"--watch", "s.pel", "m.plw"}, "", "more than one module given"},
      {{"m.plw", "--watch", "s.pel"}, "", "more than one module given"},
      {{"--trust"}, "", "--trust needs MODULE"},
      {{"--trust", "--watch", "s.pel"}, "", "--trust needs MODULE"},
      // The first problem in order is the one told.
      {{"a", "b", "--settings"}, "", "more than one module given"},
      {{"a", "--settings"}, "", "--settings needs FILE"},
  };
  for (const ParseCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    HostOptions options;
    std::string problem;
    const bool parsed = ParseHostOptions(c.args, options, problem);
    EXPECT_EQ(problem, c.problem) << joined;
    EXPECT_EQ(parsed, *c.problem == '\0') << joined;
    if (parsed) {
      EXPECT_EQ(Describe(options), c.options) << joined;
    }
  }
}

TEST(HostHelp, ListsEveryOptionAfterTheUsage) {
  const std::string help = HostHelp();
  ASSERT_EQ(help.compare(0, HostUsage().size(), HostUsage()), 0);
  for (const HostOptionRow& row : kHostOptionRows) {
    const std::string heading = "\n  " + std::string(row.spelling) +
                                (*row.value ? " " + std::string(row.value) : "") + "\n";
    EXPECT_NE(help.find(heading), std::string::npos) << row.spelling;
  }
  // The help texts, filled into lines, keep every word.
  std::istringstream lines(help.substr(help.find("\noptions:\n")));
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 78u) << line;
}

TEST(HostOptionsManual, TheOptionsSectionSaysWhatTheTableSays) {
  const auto manual = test::ManualEntries(PELLAMY_DOCS "/man/pellamy.1", ".SH OPTIONS");
  ASSERT_EQ(manual.size(), std::size(kHostOptionRows));
  for (size_t i = 0; i < manual.size(); ++i) {
    const HostOptionRow& row = kHostOptionRows[i];
    const std::string heading =
        std::string(row.spelling) + (*row.value ? " " + std::string(row.value) : "");
    EXPECT_EQ(manual[i].first, heading);
    EXPECT_EQ(manual[i].second, row.help) << row.spelling;
  }
}

}  // namespace
}  // namespace pellamy
