#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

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

#ifdef _WIN32
// The arguments in the core's cp932, from the UTF-16 command line: the C
// runtime's narrow ones are in the system's ANSI code page, which cannot
// name a Japanese folder on a Western system. An argument cp932 cannot hold
// keeps its narrow form (a path then in its short form when it has one).
std::vector<std::string> Cp932Arguments(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  if (count == argc) {
    for (int i = 0; i < count; ++i) {
      std::string text;
      if (pellamy::PathToCp932(wide[i], text)) args[i] = text;
    }
  }
  LocalFree(wide);
  return args;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Listings, error lines and a module's console bytes leave unchanged,
  // without the C runtime's line-ending translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args = Cp932Arguments(argc, argv);
  std::vector<char*> pointers;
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
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "plw: unknown command '%s'\n", argv[1]);
  return Usage();
}
