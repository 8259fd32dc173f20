/*
 * Turns the arguments of the build command into one call of lang::BuildModuleFile and its result
 * into an exit status. Options and the source may come in any order, and nothing is built until
 * both source and output are known. Messages are collected in vectors and printed to standard
 * error once the build has returned.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/plw/commands.h"
#include "tools/plw/compiler/kit_folders.h"
#include "tools/plw/compiler/source_build.h"

namespace pellamy::plw {

namespace {

int BuildUsage() {
  std::fprintf(stderr,
               "usage: plw build SOURCE -o MODULE [--no-compress] [--werror] "
               "[--include-path DIR]...\n");
  return 2;
}

}  // namespace

int Build(int argc, char** argv) {
  std::string source, output;
  bool compress = true;
  bool warningsAreErrors = false;
  std::vector<std::string> includePath;
  for (int i = 0; i < argc; ++i) {
    // An -o or --include-path that comes last has no value, fails its test here and ends in the
    // usage message through the '-' check. A repeated -o overrides the earlier one.
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (std::strcmp(argv[i], "--no-compress") == 0) {
      compress = false;
    } else if (std::strcmp(argv[i], "--include-path") == 0 && i + 1 < argc) {
      includePath.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--werror") == 0) {
      warningsAreErrors = true;
    } else if (argv[i][0] == '-' || !source.empty()) {
      return BuildUsage();
    } else {
      source = argv[i];
    }
  }
  if (source.empty() || output.empty()) return BuildUsage();

  // The folders given come first, the installed kit after them.
  for (std::string& folder : lang::InstalledKitFolders()) includePath.push_back(std::move(folder));
  std::vector<std::string> errors, warnings;
  // A failed build leaves no module behind, not even an older one.
  const bool built = lang::BuildModuleFile(source, output, compress, true, errors, nullptr,
                                           &warnings, warningsAreErrors, &includePath);
  // Warnings are printed after a successful build as well.
  for (const std::string& line : warnings) std::fprintf(stderr, "%s\n", line.c_str());
  for (const std::string& line : errors) std::fprintf(stderr, "%s\n", line.c_str());
  return built ? 0 : 1;
}

}  // namespace pellamy::plw
