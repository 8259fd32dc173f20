#pragma once
#include <string>

#include "module/module_writer.h"
#include "module/source_map.h"
#include "tools/plw/compiler/diagnostics.h"

namespace pellamy::lang {

// Compiles a module source (UTF-8 text) into the writer: code, tables and
// resources. Files the source names are found relative to baseDir. False
// when there were errors; they are in diag, which names the source file.
// With a map, its names and statement places are filled in too.
bool CompileSource(const std::string& text, const std::string& baseDir, ModuleWriter& out,
                   Diagnostics& diag, SourceMap* map = nullptr);

// The same for a source file; resources relative to the file's folder.
bool CompileFile(const std::string& path, ModuleWriter& out, Diagnostics& diag,
                 SourceMap* map = nullptr);

}  // namespace pellamy::lang
