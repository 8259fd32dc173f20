#pragma once
#include <string>

#include "module/module_writer.h"
#include "tools/plw/compiler/diagnostics.h"

namespace pellamy::lang {

// Compiles a module source (UTF-8 text) into the writer: code, tables and
// resources. Files the source names are found relative to baseDir. False
// when there were errors; they are in diag, which names the source file.
bool CompileSource(const std::string& text, const std::string& baseDir, ModuleWriter& out,
                   Diagnostics& diag);

// The same for a source file; resources relative to the file's folder.
bool CompileFile(const std::string& path, ModuleWriter& out, Diagnostics& diag);

}  // namespace pellamy::lang
