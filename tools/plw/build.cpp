#include <cstdio>
#include <cstring>
#include <string>

#include "base/file_io.h"
#include "tools/plw/commands.h"
#include "tools/plw/compiler/compiler.h"

namespace pellamy::plw {

namespace {

int BuildUsage() {
  std::fprintf(stderr, "usage: plw build SOURCE -o MODULE [--no-compress]\n");
  return 2;
}

}  // namespace

int Build(int argc, char** argv) {
  std::string source, output;
  bool compress = true;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (std::strcmp(argv[i], "--no-compress") == 0) {
      compress = false;
    } else if (argv[i][0] == '-' || !source.empty()) {
      return BuildUsage();
    } else {
      source = argv[i];
    }
  }
  if (source.empty() || output.empty()) return BuildUsage();

  ModuleWriter writer;
  lang::Diagnostics diag(source);
  if (!lang::CompileFile(source, writer, diag)) {
    for (const lang::Diagnostic& d : diag.Errors()) {
      std::fprintf(stderr, "%s\n", lang::Diagnostics::Format(d).c_str());
    }
    // A failed build leaves no module behind, not even an older one.
    std::remove(output.c_str());
    return 1;
  }
  std::vector<uint8_t> file = writer.Build(compress);
  // Written aside and renamed, so that no half-written module ever exists.
  std::string temp = output + ".tmp";
  if (!WriteWholeFile(temp, file.data(), file.size())) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "plw: cannot write '%s'\n", temp.c_str());
    return 1;
  }
  std::remove(output.c_str());
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "plw: cannot write '%s'\n", output.c_str());
    return 1;
  }
  return 0;
}

}  // namespace pellamy::plw
