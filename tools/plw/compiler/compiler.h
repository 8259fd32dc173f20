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
// With a map, its names and statement places are filled in too.
bool CompileSource(const std::string& text, const std::string& baseDir, ModuleWriter& out,
                   Diagnostics& diag, SourceMap* map = nullptr,
                   std::vector<std::string>* resourceFiles = nullptr);

// The same for a source file; resources relative to the file's folder.
// When resourceFiles is given it receives the paths of the pictures, sounds
// and icons the source names (empty when the source could not be parsed).
bool CompileFile(const std::string& path, ModuleWriter& out, Diagnostics& diag,
                 SourceMap* map = nullptr, std::vector<std::string>* resourceFiles = nullptr);

}  // namespace pellamy::lang
