#include "tools/plw/compiler/compiler.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <set>
#include <system_error>

#include "host/file_io.h"
#include "host/file_names.h"
#include "tools/plw/compiler/checker.h"
#include "tools/plw/compiler/codegen.h"
#include "tools/plw/compiler/kit_folders.h"
#include "tools/plw/compiler/lexer.h"
#include "tools/plw/compiler/parser.h"
#include "tools/plw/compiler/resources.h"

namespace pellamy::lang {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// The source's text: UTF-8, a byte-order mark allowed and skipped.
bool ReadSource(const std::string& path, std::string& text) {
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(path, bytes) != ReadFileResult::Ok) return false;
  static const uint8_t kBom[] = {0xEF, 0xBB, 0xBF};
  const size_t skip = bytes.size() >= 3 && std::equal(kBom, kBom + 3, bytes.begin()) ? 3 : 0;
  text.assign(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
  return true;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(NativeFilePath(path), ec);
}

// One file's identity, so that a file named twice (by other spellings, or
// through a link) joins the build once.
std::string Identity(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical =
      std::filesystem::weakly_canonical(NativeFilePath(path), ec);
  return ec ? path : NativePathText(canonical);
}

// The files of one build: the source, then each included file once, found
// beside the file that names it, else in the include folders in order.
class Includes {
 public:
  Includes(Diagnostics& diag, const std::string& mainPath, const std::string& baseDir,
           std::vector<std::string> folders)
      : diag_(diag), search_(std::move(folders)) {
    paths_.push_back(mainPath);
    folders_.push_back(baseDir);
    if (!mainPath.empty()) seen_.insert(Identity(mainPath));
  }

  bool Load(const std::string& file, Location at, const std::vector<Token>*& tokens) {
    tokens = nullptr;
    const std::string from = at.file >= 0 && static_cast<size_t>(at.file) < folders_.size()
                                 ? folders_[static_cast<size_t>(at.file)]
                                 : folders_[0];
    std::string found = ResolveResourcePath(from, file);
    if (!IsFile(found)) {
      found.clear();
      for (const std::string& folder : search_) {
        const std::string candidate = ResolveResourcePath(folder, file);
        if (IsFile(candidate)) {
          found = candidate;
          break;
        }
      }
    }
    if (found.empty()) {
      std::string where = from.empty() ? "." : from;
      for (const std::string& folder : search_) where += ", " + folder;
      diag_.Error(at, "cannot find the included file '" + file + "' (looked in " + where + ")");
      return false;
    }
    if (!seen_.insert(Identity(found)).second) return true;
    std::string text;
    if (!ReadSource(found, text)) {
      diag_.Error(at, found + ": cannot read the file");
      return false;
    }
    const int index = diag_.AddFile(found);
    paths_.push_back(found);
    folders_.push_back(FolderOf(found));
    tokens = &lexed_.emplace_back(Lex(text, diag_, index));
    return true;
  }

  // The included files, in the order they joined the build.
  std::vector<std::string> Included() const { return {paths_.begin() + 1, paths_.end()}; }
  const std::vector<std::string>& Folders() const { return folders_; }

 private:
  Diagnostics& diag_;
  std::vector<std::string> search_;
  std::vector<std::string> paths_;
  std::vector<std::string> folders_;
  std::set<std::string> seen_;
  std::deque<std::vector<Token>> lexed_;  // the tokens stay where the parser reads them
};

void ListResourceFiles(const ModuleSource& source, std::vector<std::string>& files) {
  auto add = [&](const std::string& path, Location at) {
    const std::string& folder = static_cast<size_t>(at.file) < source.folders.size()
                                    ? source.folders[static_cast<size_t>(at.file)]
                                    : source.folders[0];
    files.push_back(ResolveResourcePath(folder, path));
  };
  for (const ImageDecl& d : source.images) {
    if (!d.mirrorOf) add(d.path, d.at);
  }
  for (const SoundDecl& d : source.sounds) add(d.path, d.at);
  for (const IconDecl& d : source.icons) add(d.path, d.at);
}

bool Compile(const std::string& text, const std::string& mainPath, const std::string& baseDir,
             ModuleWriter& out, Diagnostics& diag, SourceMap* map,
             std::vector<std::string>* resourceFiles, const std::vector<std::string>* includePath) {
  std::vector<Token> tokens = Lex(text, diag);
  Includes includes(diag, mainPath, baseDir,
                    includePath != nullptr ? *includePath : InstalledKitFolders());
  const IncludeLoader loader = [&includes](const std::string& file, Location at,
                                           const std::vector<Token>*& t) {
    return includes.Load(file, at, t);
  };
  ModuleSource source;
  const bool parsed = Parse(tokens, source, diag, &loader);
  // The included files are watched even when one of them does not parse.
  if (resourceFiles != nullptr) *resourceFiles = includes.Included();
  if (!parsed) return false;
  bool lexed = !diag.Any();
  source.folders = includes.Folders();
  if (resourceFiles != nullptr) ListResourceFiles(source, *resourceFiles);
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
                   Diagnostics& diag, SourceMap* map, std::vector<std::string>* resourceFiles,
                   const std::vector<std::string>* includePath) {
  bool ok = Compile(text, "", baseDir, out, diag, map, resourceFiles, includePath);
  diag.SortByPlace();
  return ok;
}

bool CompileFile(const std::string& path, ModuleWriter& out, Diagnostics& diag, SourceMap* map,
                 std::vector<std::string>* resourceFiles,
                 const std::vector<std::string>* includePath) {
  if (resourceFiles != nullptr) resourceFiles->clear();
  std::string text;
  if (!ReadSource(path, text)) {
    diag.Error({0, 0}, "cannot read the file");
    return false;
  }
  bool ok = Compile(text, path, FolderOf(path), out, diag, map, resourceFiles, includePath);
  diag.SortByPlace();
  return ok;
}

}  // namespace pellamy::lang
