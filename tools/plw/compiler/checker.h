#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "module/module_writer.h"
#include "tools/plw/compiler/ast.h"
#include "tools/plw/compiler/constants.h"

namespace pellamy::lang {

// The event numbers of the EventTable, and the three events that the
// program header names instead.
struct EventInfo {
  const char* name;
  int32_t number;            // EventTable entry, or -1
  int32_t programSlot;       // ProgramHeader word (0 OnLoad, 1 OnUnload, 2 OnInterval), or -1
  int32_t hostArguments;     // how many integers the host passes
  bool byReference = false;  // the host passes its argument by reference (OnLoad's keep flag)
};
const EventInfo* FindEvent(const std::string& name);

// What the checker hands the code generator: every name resolved, every
// expression typed, every variable given its slot.
struct CheckedProgram {
  std::array<int32_t, kKindSlots> moduleCounts{};    // module variables per kind
  std::vector<Procedure*> procedures;                // by procedure index
  std::array<int32_t, 3> programEvents{-1, -1, -1};  // OnLoad, OnUnload, OnInterval
  std::vector<int32_t> eventTable;                   // empty: no EventTable
  std::unique_ptr<Procedure> initializer;            // module initial values, if any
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
