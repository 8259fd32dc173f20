/*
 * Runs the stages of one build in order: lexing, parsing, checking, packing resources and
 * generating code, with every stage reporting into the same Diagnostics. CompileFile loads the
 * text and works out the resource folder, then hands both to CompileSource, which runs the stages
 * and puts the errors in source order.
 */
#include "tools/plw/compiler/compiler.h"

#include <algorithm>

#include "host/file_io.h"
#include "tools/plw/compiler/checker.h"
#include "tools/plw/compiler/codegen.h"
#include "tools/plw/compiler/lexer.h"
#include "tools/plw/compiler/parser.h"
#include "tools/plw/compiler/resources.h"

namespace pellamy::lang {

namespace {

void ListResourceFiles(const ModuleSource& source, const std::string& baseDir,
                       std::vector<std::string>& files) {
  auto add = [&](const std::string& path) { files.push_back(ResolveResourcePath(baseDir, path)); };
  for (const ImageDecl& d : source.images) add(d.path);
  for (const SoundDecl& d : source.sounds) add(d.path);
  for (const IconDecl& d : source.icons) add(d.path);
}

bool Compile(const std::string& text, const std::string& baseDir, ModuleWriter& out,
             Diagnostics& diag, SourceMap* map, std::vector<std::string>* resourceFiles) {
  std::vector<Token> tokens = Lex(text, diag);
  // Lex returns no status, so this must be read before Parse adds its own errors. It also relies
  // on diag being empty on entry.
  bool lexed = !diag.Any();
  ModuleSource source;
  if (!Parse(tokens, source, diag)) return false;
  // Listed before checking, so the paths are there even when a later stage fails.
  if (resourceFiles != nullptr) ListResourceFiles(source, baseDir, *resourceFiles);
  CheckedProgram program;
  bool checked = Check(source, program, diag);
  // Resources are packed even after errors in the code, so that theirs
  // are reported in the same run.
  bool packed = PackResources(source, program, baseDir, out, diag);
  if (!lexed || !checked || !packed) return false;
  // Code is generated only for a clean program; it may still find an
  // expression nested deeper than the engine evaluates.
  return Generate(program, out, diag, map);
}

}  // namespace

bool CompileSource(const std::string& text, const std::string& baseDir, ModuleWriter& out,
                   Diagnostics& diag, SourceMap* map, std::vector<std::string>* resourceFiles) {
  bool ok = Compile(text, baseDir, out, diag, map, resourceFiles);
  diag.SortByPlace();
  return ok;
}

bool CompileFile(const std::string& path, ModuleWriter& out, Diagnostics& diag, SourceMap* map,
                 std::vector<std::string>* resourceFiles) {
  // CompileSource only appends, so clearing here keeps an earlier build's paths out, even when the
  // read below fails.
  if (resourceFiles != nullptr) resourceFiles->clear();
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(path, bytes) != ReadFileResult::Ok) {
    diag.Error({0, 0}, "cannot read the file");
    return false;
  }
  // The root slash is kept: "art/a.x" gives "art", "/a.x" gives "/", and a bare "a.x" gives an
  // empty folder.
  size_t slash = path.find_last_of("/\\");
  std::string baseDir =
      slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
  // A UTF-8 byte-order mark is allowed and skipped.
  static const uint8_t kBom[] = {0xEF, 0xBB, 0xBF};
  size_t skip = bytes.size() >= 3 && std::equal(kBom, kBom + 3, bytes.begin()) ? 3 : 0;
  std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
  return CompileSource(text, baseDir, out, diag, map, resourceFiles);
}

}  // namespace pellamy::lang
