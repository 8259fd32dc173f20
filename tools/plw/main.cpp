/*
 * Picks a plw command by its first argument and hands it the rest of the command line. One table,
 * kCommands, serves both the lookup in main and the listing in Usage, so a row added there is
 * found and listed alike. On Windows the output streams and the arguments are set up before either
 * is used.
 */
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "host/text.h"
#endif

#include "base/version.h"
#include "tools/plw/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int, char**);
  const char* usage;
};

const Command kCommands[] = {
    {"expand", pellamy::plw::Expand, "plw expand MODULE OUT   write the module image as loaded"},
    {"build", pellamy::plw::Build,
     "plw build SOURCE -o MODULE [--no-compress]   compile a module source"},
    {"dump", pellamy::plw::Dump,
     "plw dump MODULE   print a module: header, sections, resources, code"},
    {"run", pellamy::plw::Run, "plw run [options] MODULE   run a module headless (plw run --help)"},
    {"new", pellamy::plw::New,
     "plw new NAME   make a folder NAME with a small character to start from"},
};

int Usage() {
  std::fprintf(stderr, "usage: plw COMMAND [ARGS]\n       plw --version\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  %s\n", c.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Listings, error lines and a module's console bytes leave unchanged,
  // without the C runtime's line-ending translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args = pellamy::Utf8CommandLineArguments(argc, argv);
  std::vector<char*> pointers;
  // The pointers lead into the strings of args, so args must neither change nor end before the
  // command returns.
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  argv = pointers.data();
#endif
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("plw %s\n", pellamy::kPellamyVersion);
    return 0;
  }
  pellamy::plw::SetProgramPath(argv[0]);
  for (const Command& c : kCommands) {
    // The program and command names are dropped: plw new bob calls New with argc 1 and argv[0]
    // "bob".
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "plw: unknown command '%s'\n", argv[1]);
  return Usage();
}
