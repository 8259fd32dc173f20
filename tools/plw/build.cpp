#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/file_names.h"
#include "host/files.h"
#include "host/text.h"
#include "module/source_map.h"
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
  SourceMap map;
  const std::string mapPath = SourceMapPathFor(output);
  if (!lang::CompileFile(source, writer, diag, &map)) {
    for (const lang::Diagnostic& d : diag.Errors()) {
      std::fprintf(stderr, "%s\n", lang::Diagnostics::Format(d).c_str());
    }
    // A failed build leaves no module behind, not even an older one.
    std::error_code ec;
    std::filesystem::remove(NativeFilePath(output), ec);
    std::filesystem::remove(NativeFilePath(mapPath), ec);
    return 1;
  }
  const std::vector<uint8_t> file = writer.Build(compress);
  // Written aside and moved over the old module in one step, so that no
  // half-written module ever exists.
  SystemFileService files;
  if (!files.ReplaceFile(output, std::string(file.begin(), file.end()))) {
    std::fprintf(stderr, "plw: cannot write '%s'\n", output.c_str());
    return 1;
  }
  // The map beside it, for the module file as written.
  map.moduleSize = file.size();
  map.moduleHash = Fnv1a64(file.data(), file.size());
#ifdef _WIN32
  map.source = source;
#else
  // The map is in the core's code page, as the messages it goes into.
  if (!Utf8ToCp932(source, map.source)) map.source = source;
#endif
  if (!files.ReplaceFile(mapPath, map.Format())) {
    std::fprintf(stderr, "plw: cannot write '%s'\n", mapPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace pellamy::plw
