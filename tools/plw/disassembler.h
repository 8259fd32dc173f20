#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "module/module_image.h"
#include "tools/plw/procedure_table.h"

// The disassembler of `plw dump`: procedures' token streams as statements
// and expressions in the module language's spellings. It reads the stream
// exactly as the engine does (the same token table, engine/tokens.h, and
// the native list), so a dump shows what a run would execute.
//
// Variables have no names in a module; they are written by storage and
// kind, with the token letters A B C D (int, uint, string, real):
//   A5     module variable 5          a5     local 5
//   ra5    the element reference slot 5 points at
//   A10[i, j | 4x3]   indexed form: element 10 + i*3 + j of the module
//                     ints (extents 4 and 3; the first only multiplies 0)
// Procedures are procN, natives their names from the native list. Jumps
// are "goto", "if E goto", "ifnot E goto"; returns name their kind
// ("return int: E"). Inline marks: {...} a remark on a legal but unusual
// stream, <!...> a problem (an undefined token, an element or procedure
// that does not exist, a jump outside, a stream cut short).
namespace pellamy::plw {

struct CodeLine {
  uint32_t offset = 0;  // the statement's opcode word
  std::string text;
  bool jumps = false;
  uint32_t target = 0;
  bool isTarget = false;  // some jump of the procedure lands here
};

// A call of a native as decoded: the native's id, the offset of its
// selector's statement or operand, and each string argument that is a
// literal (the text is empty for any other argument).
struct NativeCall {
  int32_t id = 0;
  uint32_t offset = 0;
  std::vector<std::string> literals;  // one per argument, cp932
};

struct ProcedureCode {
  std::vector<CodeLine> lines;
  std::vector<NativeCall> calls;  // in the order the stream holds them
  uint32_t end = 0;               // the offset after the last statement decoded
  int problems = 0;
  // Empty when the code ended with a return beyond every forward jump;
  // otherwise why decoding stopped there.
  std::string stop;
};

// A procedure's code ends at the first return statement that no jump
// before it leaps over; decoding also stops where the engine would halt
// (an undefined token, a call of a procedure outside the table, an element
// reference it cannot resolve), at the end of the image, on reaching
// another procedure's first statement, and after kMaxStatements.
inline constexpr size_t kMaxStatements = 100000;

class Disassembler {
 public:
  Disassembler(const ModuleImage& image, const ProcedureTable& table);

  ProcedureCode Decode(const ProcedureEntry& procedure) const;

  // A parameter's declaration word: "a0: int", "ref ra1: string", "_: int".
  // problem is set when the word declares no parameter kind.
  std::string ParameterText(const ProcedureEntry& procedure, uint32_t word, bool& problem) const;

 private:
  const ModuleImage& image_;
  const ProcedureTable& table_;
  std::vector<uint32_t> codeStarts_;  // every procedure's first statement, sorted
};

// A cp932 text as a quoted literal of the module language, in UTF-8:
// escapes for quotes, backslashes and control bytes, \xHH for bytes that
// are no cp932 character.
std::string QuoteText(const std::string& cp932);

}  // namespace pellamy::plw
