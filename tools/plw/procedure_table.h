#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "module/module_image.h"

namespace pellamy::plw {

// An offset or value as the dump writes it: 0x and at least digits
// upper-case hexadecimal digits.
std::string Hex(uint64_t v, int digits = 6);

// One ProcedureRecord as the dump reads it, with its real counts.
struct ProcedureEntry {
  int32_t index = 0;
  uint32_t slotOffset = 0;    // its entry in the procedure table
  uint32_t recordOffset = 0;  // the ProcedureRecord
  uint32_t codeOffset = 0;
  int32_t intLocals = 0, uintLocals = 0, stringLocals = 0, realLocals = 0;
  int32_t intRefs = 0, uintRefs = 0, stringRefs = 0, realRefs = 0;
  uint32_t realRecordOffset = 0;           // 0: none
  std::vector<uint32_t> parameterOffsets;  // the declaration words
  std::vector<uint32_t> parameters;        // their values
};

// The ProgramHeader's procedure table. It carries no count, so it is read
// entry by entry and ends before the first entry that
//  - does not lie wholly inside the image,
//  - reaches into another structure already known: a section named by the
//    header, or a record, parameter word, real record or code start of a
//    procedure found before it,
//  - names no record the engine would accept (a record inside the image
//    after the header, a parameter count that is not negative, every
//    parameter word inside the image, a readable real record), or
//  - would be index kMaxProcedures, the first index no call can name.
struct ProcedureTable {
  uint32_t tableOffset = 0;
  std::vector<ProcedureEntry> entries;
  uint32_t endOffset = 0;  // the first slot not taken
  std::string endReason;   // why the table ends there
};

// Call selectors name a procedure with a signed 16-bit number.
inline constexpr int32_t kMaxProcedures = 0x8000;

ProcedureTable FindProcedures(const ModuleImage& image);

}  // namespace pellamy::plw
