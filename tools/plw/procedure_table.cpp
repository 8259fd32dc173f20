/*
 * Finds where a table without a count ends by walking it slot by slot and testing each slot
 * against what is already known of the image. The header's sections are noted first; each accepted
 * entry then adds its record, parameter words, code and real record to the same list, so the limit
 * can move closer as the walk goes on. An entry is stored after its last check, so a refused one
 * leaves only the end offset and the reason in the result.
 */
#include "tools/plw/procedure_table.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace pellamy::plw {

std::string Hex(uint64_t v, int digits) {
  // Room for 0x, 21 digits and the terminator; a 64-bit value needs 16 digits at most, and
  // snprintf cuts a larger padding instead of overrunning.
  char b[24];
  std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return b;
}

namespace {

// Where the table could run into something already known, by offset; the
// first structure noted at an offset names it.
using Boundaries = std::map<uint64_t, std::string>;

void Note(Boundaries& list, uint64_t offset, const std::string& what) {
  // emplace leaves an existing key alone; assigning through [] would rename the structure.
  list.emplace(offset, what);
}

// The nearest known structure that the 4 bytes at slot would reach into.
const Boundaries::value_type* Reaches(const Boundaries& list, uint64_t table, uint64_t slot) {
  // Structures before the table are skipped. With the table at 0x100 and a structure at 0x10A,
  // slot 0x104 ends at 0x108 and passes, while slot 0x108 ends at 0x10C and is refused.
  auto it = list.lower_bound(table);
  if (it == list.end() || it->first >= slot + 4) return nullptr;
  return &*it;
}

}  // namespace

ProcedureTable FindProcedures(const ModuleImage& image) {
  ProcedureTable t;
  const ByteView v = image.View();
  const uint64_t program = image.ProgramHeaderOffset();
  t.tableOffset = static_cast<uint32_t>(program + fmt::kProgProcedureTable);

  Boundaries known;
  const struct {
    size_t field;
    const char* name;
  } sections[] = {
      {fmt::kImageOffset, "the image directory"}, {fmt::kEventOffset, "the event table"},
      {fmt::kSoundOffset, "the sound table"},     {fmt::kResourceOffset, "the resource directory"},
      {fmt::kRealOffset, "the real section"},     {fmt::kColorKeyOffset, "the colour-key table"},
      {fmt::kIconOffset, "the icon table"},
  };
  for (const auto& s : sections) {
    const int32_t at = image.HeaderWord(s.field);
    if (at > 0) Note(known, static_cast<uint64_t>(at), s.name);
  }
  const uint32_t realSection = image.RealSectionOffset();

  for (int32_t i = 0;; ++i) {
    const uint64_t slot = t.tableOffset + 4 * static_cast<uint64_t>(i);
    // Set before the checks, so that whichever one breaks the loop, this is the first slot not
    // taken. The slot is computed in 64 bits and clamped here, since the field has 32.
    t.endOffset = static_cast<uint32_t>(std::min<uint64_t>(slot, UINT32_MAX));
    if (i >= kMaxProcedures) {
      t.endReason = "no call can name a procedure index beyond 32767";
      break;
    }
    int32_t record = 0;
    if (!v.ReadI32(static_cast<int64_t>(slot), record)) {
      t.endReason = "the image ends";
      break;
    }
    if (const auto* b = Reaches(known, t.tableOffset, slot)) {
      t.endReason = "it runs into " + b->second + " at " + Hex(b->first);
      break;
    }
    const std::string entry =
        "entry " + std::to_string(i) + " (" + Hex(static_cast<uint32_t>(record)) + ") ";
    // The signed comparison refuses negative offsets along with those inside the header.
    if (record < static_cast<int32_t>(fmt::kHeaderSize) ||
        !v.Contains(record, fmt::kProcParamTable)) {
      t.endReason = entry + "names no record inside the image after the header";
      break;
    }
    ProcedureEntry e;
    e.index = i;
    e.slotOffset = static_cast<uint32_t>(slot);
    e.recordOffset = static_cast<uint32_t>(record);
    int32_t w[8] = {};
    for (size_t k = 0; k < 8; ++k) v.ReadI32(record + 4 * static_cast<int64_t>(k), w[k]);
    e.codeOffset = static_cast<uint32_t>(w[0]);
    e.intLocals = w[1];
    e.uintLocals = w[2];
    e.stringLocals = w[3];
    e.intRefs = w[4];
    e.uintRefs = w[5];
    e.stringRefs = w[6];
    const int32_t params = w[7];
    const int64_t paramTable = record + static_cast<int64_t>(fmt::kProcParamTable);
    // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass.
    if (params < 0 || !v.Contains(paramTable, 4 * static_cast<int64_t>(params))) {
      t.endReason =
          entry + "has a parameter count (" + std::to_string(params) + ") that does not fit";
      break;
    }
    bool ok = true;
    for (int32_t k = 0; k < params && ok; ++k) {
      int32_t declaration = 0;
      uint32_t word = 0;
      v.ReadI32(paramTable + 4 * static_cast<int64_t>(k), declaration);
      // The declaration's own slot was covered by the range check above; the offset read from it
      // was not, so this read decides.
      ok = v.ReadU32(declaration, word);
      e.parameterOffsets.push_back(static_cast<uint32_t>(declaration));
      e.parameters.push_back(word);
    }
    if (!ok) {
      t.endReason = entry + "has a parameter word outside the image";
      break;
    }
    if (realSection != 0) {
      int32_t realRecord = 0;
      // Once the module has a real section, a procedure without a slot there ends the table, even
      // if its ordinary record was accepted.
      if (!v.ReadI32(static_cast<int64_t>(realSection) + fmt::kRealProcedureTable +
                         4 * static_cast<int64_t>(i),
                     realRecord)) {
        t.endReason = "the real section has no record for procedure " + std::to_string(i);
        break;
      }
      // Offset 0 would be the header: the engine reads such a procedure as one without reals.
      if (realRecord != 0) {
        if (!v.ReadI32(realRecord + static_cast<int64_t>(fmt::kRealProcLocals), e.realLocals) ||
            !v.ReadI32(realRecord + static_cast<int64_t>(fmt::kRealProcRefs), e.realRefs)) {
          t.endReason =
              "the real record of procedure " + std::to_string(i) + " lies outside the image";
          break;
        }
        e.realRecordOffset = static_cast<uint32_t>(realRecord);
        Note(known, static_cast<uint32_t>(realRecord),
             "the real record of procedure " + std::to_string(i));
      }
    }
    const std::string of = " of procedure " + std::to_string(i);
    // Noted after the entry's own slot was tested, so these bound the slots that follow. With the
    // table at 0x200 and the first record at 0x20C, entries 0 to 2 fit and slot 0x20C ends the
    // table.
    Note(known, e.recordOffset, "the record" + of);
    for (uint32_t p : e.parameterOffsets) Note(known, p, "a parameter word" + of);
    Note(known, e.codeOffset, "the code" + of);
    t.entries.push_back(std::move(e));
  }
  return t;
}

}  // namespace pellamy::plw
