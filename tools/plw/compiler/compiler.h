#pragma once
#include <string>
#include <vector>

#include "module/module_writer.h"
#include "module/source_map.h"
#include "tools/plw/compiler/diagnostics.h"

namespace pellamy::lang {

// Compiles a module source (UTF-8 text) into the writer: code, tables and
// resources. Files the source names are found relative to baseDir. False
// when there were errors; they are in diag, which names the source file.
// With a map, its names and statement places are filled in too. A file
// that an `include` names is found beside the file that names it, else in
// the folders of includePath in order (by default InstalledKitFolders());
// each joins the build once, and diag numbers it (Location::file).
bool CompileSource(const std::string& text, const std::string& baseDir, ModuleWriter& out,
                   Diagnostics& diag, SourceMap* map = nullptr,
                   std::vector<std::string>* resourceFiles = nullptr,
                   const std::vector<std::string>* includePath = nullptr);

// The same for a source file; names relative to the folder of the file
// that holds them. When resourceFiles is given it receives the paths of
// the included sources, then of the pictures, sounds and icons the sources
// name (only the included files found when a source could not be parsed).
bool CompileFile(const std::string& path, ModuleWriter& out, Diagnostics& diag,
                 SourceMap* map = nullptr, std::vector<std::string>* resourceFiles = nullptr,
                 const std::vector<std::string>* includePath = nullptr);

}  // namespace pellamy::lang
