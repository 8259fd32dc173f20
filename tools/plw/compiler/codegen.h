#pragma once
#include "module/module_writer.h"
#include "tools/plw/compiler/checker.h"

namespace pellamy::lang {

// Emits the token stream, the procedure records, the variable counts and
// the event bindings of a checked program into the writer.
void Generate(const CheckedProgram& program, ModuleWriter& out);

}  // namespace pellamy::lang
