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

// One row per command: its synopsis (the usage line, without "plw "), what
// it does, and the options that `plw COMMAND --help` lists with it. run
// prints its own help, from its table of options.
struct Command {
  const char* name;
  int (*run)(int, char**);
  const char* synopsis;
  const char* summary;
  const char* options;
  bool ownHelp = false;
};

const Command kCommands[] = {
    {"build", pellamy::plw::Build,
     "build SOURCE -o MODULE [--no-compress] [--werror] [--include-path DIR]...",
     "compile a module source",
     "  -o MODULE            the module file to write (with its source map beside it)\n"
     "  --no-compress        store the module's body uncompressed\n"
     "  --werror             warnings are errors: any warning fails the build\n"
     "  --include-path DIR   look for included files here (after the including file's\n"
     "                       folder, before the kit installed with plw: "
     "../share/pellamy/kit\n"
     "                       from plw's folder, or kit beside it)\n"},
    {"dump", pellamy::plw::Dump, "dump MODULE", "print a module: header, sections, resources, code",
     ""},
    {"run", pellamy::plw::Run, "run [options] MODULE", "run a module headless", "", true},
    {"expand", pellamy::plw::Expand, "expand MODULE OUT", "write the module image as loaded", ""},
    {"new", pellamy::plw::New, "new NAME",
     "make a folder NAME with a small character to start from", ""},
};

bool IsHelp(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// plw's own usage; on standard output when asked for, else on standard
// error as the answer to a usage error.
int Usage(std::FILE* stream, int status) {
  std::fprintf(stream,
               "usage: plw COMMAND [ARGS]\n       plw --version\n       plw help [COMMAND]\n");
  for (const Command& c : kCommands)
    std::fprintf(stream, "  plw %s\n      %s\n", c.synopsis, c.summary);
  std::fprintf(stream, "plw COMMAND --help shows the options of one command.\n");
  return status;
}

int CommandHelp(const Command& c) {
  if (c.ownHelp) {
    char help[] = "--help";
    char* args[] = {help, nullptr};
    return c.run(1, args);
  }
  std::printf("usage: plw %s\n%s\n%s", c.synopsis, c.summary, c.options);
  return 0;
}

const Command* FindCommand(const char* name) {
  for (const Command& c : kCommands) {
    if (std::strcmp(name, c.name) == 0) return &c;
  }
  return nullptr;
}

// A command asked for its help: --help or -h before any "--".
bool WantsHelp(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (IsHelp(argv[i])) return true;
  }
  return false;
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
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  argv = pointers.data();
#endif
  if (argc < 2) return Usage(stderr, 2);
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("plw %s\n", pellamy::kPellamyVersion);
    return 0;
  }
  if (IsHelp(argv[1]) || std::strcmp(argv[1], "help") == 0) {
    if (std::strcmp(argv[1], "help") != 0 || argc == 2) return Usage(stdout, 0);
    const Command* c = FindCommand(argv[2]);
    if (c != nullptr && argc == 3) return CommandHelp(*c);
    if (c == nullptr) std::fprintf(stderr, "plw: unknown command '%s'\n", argv[2]);
    return Usage(stderr, 2);
  }
  pellamy::plw::SetProgramPath(argv[0]);
  if (const Command* c = FindCommand(argv[1])) {
    if (WantsHelp(argc - 2, argv + 2)) return CommandHelp(*c);
    return c->run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "plw: unknown command '%s'\n", argv[1]);
  return Usage(stderr, 2);
}
