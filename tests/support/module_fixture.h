#pragma once
#include <string>
#include <utility>

#include "engine/tokens.h"
#include "module/module_writer.h"
#include "tests/support/token_builder.h"

// The fixture most tests run their code in: a module of one procedure,
// procedure 0, whose code is the whole token stream, so that its first
// word is at ModuleWriter::CodeOffset(0). The code is the procedure's
// whole body, its return included.
namespace pellamy::test {

// Makes code w's one procedure, with record's locals and parameters; the
// rest of w (images, menus, variable counts) stays as it is.
inline void SetOneProcedure(ModuleWriter& w, const tb::Code& code,
                            ModuleWriter::Procedure record = {}) {
  w.code = code.words;
  record.codeOffset = ModuleWriter::CodeOffset(0);
  w.procedures = {std::move(record)};
}

// A module named name whose one procedure is code.
inline ModuleWriter OneProcedureModule(std::string name, const tb::Code& code,
                                       ModuleWriter::Procedure record = {}) {
  ModuleWriter w;
  w.moduleName = std::move(name);
  SetOneProcedure(w, code, std::move(record));
  return w;
}

// The record of OnLoad: its keep flag, an int taken by reference.
inline ModuleWriter::Procedure OnLoadRecord() {
  ModuleWriter::Procedure record;
  record.intRefs = 1;
  record.parameters = {tok::VariableToken(tok::kRefInt, 0)};
  return record;
}

}  // namespace pellamy::test
