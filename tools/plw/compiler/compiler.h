#pragma once
#include <string>
#include <vector>

#include "module/module_writer.h"
#include "tools/plw/compiler/diagnostics.h"

namespace pellamy::lang {

// Compiles a module source (UTF-8 text) into the writer: code, tables and
// resources. Files the source names are found relative to baseDir. False
// when there were errors; they are in diag, which names the source file.
bool CompileSource(const std::string& text, const std::string& baseDir, ModuleWriter& out,
                   Diagnostics& diag);

// The same for a source file; resources relative to the file's folder.
// When resourceFiles is given it receives the paths of the pictures, sounds
// and icons the source names (empty when the source could not be parsed).
bool CompileFile(const std::string& path, ModuleWriter& out, Diagnostics& diag,
                 std::vector<std::string>* resourceFiles = nullptr);

}  // namespace pellamy::lang
