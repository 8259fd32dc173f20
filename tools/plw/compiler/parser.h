#pragma once
#include <functional>
#include <string>
#include <vector>

#include "tools/plw/compiler/ast.h"
#include "tools/plw/compiler/lexer.h"

namespace pellamy::lang {

// Gives the tokens of the file that an `include` at `at` names (as written,
// UTF-8): false once it has reported why there are none; true with null
// tokens for a file that is part of the build already.
using IncludeLoader =
    std::function<bool(const std::string& file, Location at, const std::vector<Token>*& tokens)>;

// Builds the syntax tree of a module source. Stops at the first syntax
// error (reported through diag); the result is then incomplete. An included
// file's declarations join the tree where the `include` stands; without a
// loader every `include` is an error.
bool Parse(const std::vector<Token>& tokens, ModuleSource& out, Diagnostics& diag,
           const IncludeLoader* include = nullptr);

// Words the language reserves; none can name a variable or procedure.
bool IsReservedWord(const std::string& word);

}  // namespace pellamy::lang
