#pragma once
#include <string>
#include <vector>

namespace pellamy {

// The options of `pellamy`, the Linux host, one row each: what the parser
// reads, what --help lists, and what the OPTIONS section of the manual page
// (docs/man/pellamy.1) says in the same words.
//   PELLAMY_HOST_OPTION(id, spelling, value, help)
// value: the name of the option's value ("" for none), taken as the next
// argument or after "=".
#define PELLAMY_HOST_OPTIONS(X)                                                              \
  X(Settings, "--settings", "FILE",                                                          \
    "Keep the host's settings (the recent modules, each module's position correction and "   \
    "the values modules store there) in FILE instead of the default.")                       \
  X(Trust, "--trust", "", "Trust MODULE: it may start programs without a question.")         \
  X(Watch, "--watch", "SOURCE",                                                              \
    "Build the module source SOURCE (as plw build does), run it, and build and reload it "   \
    "whenever it or a file it names is saved; a build that fails leaves the running module " \
    "as it is.")                                                                             \
  X(Version, "--version", "", "Print the version and exit.")                                 \
  X(Help, "--help", "", "Print the usage and the options and exit.")

struct HostOptionRow {
  const char* spelling;
  const char* value;
  const char* help;
};

inline constexpr HostOptionRow kHostOptionRows[] = {
#define PELLAMY_HOST_OPTION_ROW(id, spelling, value, help) {spelling, value, help},
    PELLAMY_HOST_OPTIONS(PELLAMY_HOST_OPTION_ROW)
#undef PELLAMY_HOST_OPTION_ROW
};

struct HostOptions {
  std::string settings;  // empty: the default file
  std::string module;
  std::string watch;
  bool trust = false;
  bool version = false;
  bool help = false;
};

// Reads the arguments after the program's name. --version and --help
// answer wherever they stand before "--" (even where an option's value
// would be): the first of them is set and nothing else is read. Otherwise
// "--" ends the options, and the result is false with the problem for a
// usage error: an unknown option, an option without its value, more than
// one module (a watched source counts as one), --trust without a module.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& problem);

// The synopsis and what a module may do, printed after a usage error's
// problem; --help prints it with the options' list.
std::string HostUsage();
std::string HostHelp();

}  // namespace pellamy
