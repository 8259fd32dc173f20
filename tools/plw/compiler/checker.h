#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "module/events.h"
#include "module/module_writer.h"
#include "tools/plw/compiler/ast.h"
#include "tools/plw/compiler/constants.h"

namespace pellamy::lang {

// The event numbers of the EventTable, and the three events that the
// program header names instead.
// The event the language names so, nullptr for none.
const fmt::EventRow* FindEvent(const std::string& name);

// What the checker hands the code generator: every name resolved, every
// expression typed, every variable given its slot.
struct CheckedProgram {
  std::array<int32_t, kKindSlots> moduleCounts{};  // module variables per kind
  std::vector<Procedure*> procedures;              // by procedure index
  std::array<int32_t, fmt::kProgramEventCount> programEvents{-1, -1, -1};  // by slot
  std::vector<int32_t> eventTable;                                         // empty: no EventTable
  std::unique_ptr<Procedure> initializer;  // module initial values, if any
  std::vector<std::unique_ptr<Variable>> moduleVariables;
  // Resolved ids of the resources, in declaration order.
  std::vector<int32_t> imageIds, soundIds;
  // By image declaration: the index of the declaration it mirrors, or -1.
  std::vector<int32_t> imageMirrors;
  std::vector<ModuleWriter::Menu> menus;
};

// Resolves names, checks kinds and argument lists, allocates variable
// slots. Reports every error it finds; false when there was any.
bool Check(ModuleSource& source, CheckedProgram& out, Diagnostics& diag);

}  // namespace pellamy::lang
