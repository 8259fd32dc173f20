#pragma once
#include <vector>

#include "tools/plw/compiler/ast.h"
#include "tools/plw/compiler/lexer.h"

namespace pellamy::lang {

// Builds the syntax tree of a module source. Stops at the first syntax
// error (reported through diag); the result is then incomplete.
bool Parse(const std::vector<Token>& tokens, ModuleSource& out, Diagnostics& diag);

// Words the language reserves; none can name a variable or procedure.
bool IsReservedWord(const std::string& word);

}  // namespace pellamy::lang
