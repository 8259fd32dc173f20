#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellamy {

// What plw build knows of a module's source and the module file loses: the
// names of procedures and variables, and where each statement came from.
// It is kept beside the module (MODULE.plw -> MODULE.plwmap) as text in the
// core's code page (cp932), one record a line, fields separated by single
// spaces; a name or file name is the rest of its line:
//
//   plwmap 1
//   module SIZE HASH            the module file's size and FNV-1a 64 (hex)
//   source FILE                 the source file, as given to plw build
//   file INDEX FILE             an included file, numbered from 1
//   proc INDEX NAME             one per procedure, by index
//   var module KIND SLOT NAME   KIND i u s r; SLOT the first element
//   var local PROC KIND SLOT NAME
//   var ref PROC KIND SLOT NAME
//   at OFFSET LINE COL [INDEX]  a statement's image offset (hex) and source
//                               place; INDEX its included file (else the source)
//   element OFFSET LINE COL [INDEX]  the same for a subscripted variable's
//                               token (the array's name in the source)
//   end                         the last line: a map without it was cut short
//
// Unknown record kinds are skipped so that a later version may add some;
// a different first line is another format.
struct SourceMap {
  static constexpr int kVersion = 1;

  enum class Storage : uint8_t { Module, Local, Ref };
  struct Variable {
    Storage storage = Storage::Module;
    int32_t procedure = -1;  // Local, Ref
    char kind = 'i';         // i u s r
    int32_t slot = 0;
    std::string name;
  };
  struct Statement {
    uint32_t offset = 0;
    int32_t line = 0;
    int32_t column = 0;
    int32_t file = 0;  // 0 the source, else files[file - 1]
  };

  uint64_t moduleSize = 0;
  uint64_t moduleHash = 0;
  std::string source;
  std::vector<std::string> files;       // the included files, in number order
  std::vector<std::string> procedures;  // by index; empty: unnamed
  std::vector<Variable> variables;
  std::vector<Statement> statements;  // sorted by offset
  std::vector<Statement> elements;    // subscripted variables, sorted by offset

  std::string Format() const;
  // False for text that is not a map of this version, or is damaged.
  bool Parse(const std::string& text);

  // Whether the map belongs to these module file bytes.
  bool Matches(const uint8_t* file, size_t size) const;
  // The statement that starts at or last before offset; null when none.
  const Statement* StatementAt(uint32_t offset) const;
  // The file a statement came from: the source or an included file.
  const std::string& FileOf(const Statement& s) const;
  // The name of a procedure, or empty.
  std::string ProcedureName(int32_t index) const;
  // The name of a variable, or null.
  const Variable* FindVariable(Storage storage, int32_t procedure, char kind, int32_t slot) const;
  // Where a failure happened, as far as the map knows it.
  struct Place {
    std::string file;  // empty: no line known
    int32_t line = 0;
    int32_t column = 0;
    std::string procedure;  // empty: unnamed
    bool Empty() const { return file.empty() && procedure.empty(); }
    // " at FILE:LINE:COL in PROCEDURE", each part only when known.
    std::string Suffix() const;
  };
  Place Locate(int32_t procedure, bool hasOffset, uint32_t offset) const;
  // The place of the subscripted variable whose token lies at element when
  // the map has it, else Locate's.
  Place LocateElement(int32_t procedure, uint32_t element, bool hasOffset, uint32_t offset) const;
};

uint64_t Fnv1a64(const uint8_t* data, size_t size);

// MODULE.plw -> MODULE.plwmap (any other name gets ".plwmap" appended).
std::string SourceMapPathFor(const std::string& modulePath);

}  // namespace pellamy
