#pragma once
#include "module/module_writer.h"
#include "module/source_map.h"
#include "tools/plw/compiler/checker.h"

namespace pellamy::lang {

// Emits the token stream, the procedure records, the variable counts and
// the event bindings of a checked program into the writer.
// With a map, also fills in its procedure and variable names and where each
// statement's code came from (the module's size and hash are left to the
// writer of the file). False when an expression nests deeper than the engine
// evaluates (the error in diag).
bool Generate(const CheckedProgram& program, ModuleWriter& out, Diagnostics& diag,
              SourceMap* map = nullptr);

}  // namespace pellamy::lang
