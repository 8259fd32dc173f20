/*
 * Turns a source map into text and back, and answers where in the source an image offset lies.
 * Parse reads one record a line into the vectors and sorts the two offset lists, because the
 * lookups search them by halving; a map filled in by other means must be sorted as well. Locate
 * and LocateElement combine the offset lookups with the file and procedure names into a Place, and
 * Suffix words that for a message. Matches ties a map to its module by size and hash, and neither
 * Parse nor the lookups call it.
 */
#include "module/source_map.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace pellamy {

namespace {

constexpr char kMagic[] = "plwmap";

// Accepts text only if it is a number to its last character and lies within min and max. The empty
// check is needed because strtoll would give 0 for it and stop at the terminator; errno catches
// values too large for 64 bits. On failure, out keeps its old value.
bool ParseNumber(const std::string& text, int base, int64_t min, int64_t max, int64_t& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

bool ParseUnsigned64(const std::string& text, int base, uint64_t& out) {
  // strtoull takes a minus sign and wraps the value, so "-1" would become the largest 64-bit
  // number; hence the check before the call.
  if (text.empty() || text[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// Splits off the first `count` fields; the rest of the line (possibly
// empty) is the last element.
std::vector<std::string> Fields(const std::string& line, size_t count) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() < count) {
    const size_t space = line.find(' ', start);
    // The line ran out early, so the result can have fewer than count + 1 elements, and callers
    // check the size for that. With count 4, "at 1F 3 7" gives five elements, the last one empty,
    // while "at 1F 3" gives only four and is refused.
    if (space == std::string::npos) {
      out.push_back(line.substr(start));
      start = line.size();
      break;
    }
    out.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  out.push_back(start < line.size() ? line.substr(start) : std::string());
  return out;
}

bool ValidKind(const std::string& k) { return k == "i" || k == "u" || k == "s" || k == "r"; }

const char* StorageName(SourceMap::Storage s) {
  switch (s) {
    case SourceMap::Storage::Module:
      return "module";
    case SourceMap::Storage::Local:
      return "local";
    case SourceMap::Storage::Ref:
      return "ref";
  }
  return "module";
}

}  // namespace

// The xor comes before the multiplication, as FNV-1a requires; another order or constant would
// make the hashes stored in existing maps stop matching. Overflow wraps, and empty data gives the
// starting value.
uint64_t Fnv1a64(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string SourceMapPathFor(const std::string& modulePath) {
  const size_t slash = modulePath.find_last_of("/\\");
  // A dot counts as the start of an extension only after the last separator: "a.b/mod" becomes
  // "a.b/mod.plwmap", not "a.plwmap".
  const size_t dot = modulePath.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    return modulePath.substr(0, dot) + ".plwmap";
  }
  return modulePath + ".plwmap";
}

std::string SourceMap::Format() const {
  std::string out;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %d\nmodule %" PRIu64 " %016" PRIx64 "\n", kMagic, kVersion,
                moduleSize, moduleHash);
  out += buf;
  out += "source " + source + "\n";
  // The file records must go out before the places, since Parse checks a place's file index
  // against the files it has read so far.
  for (size_t i = 0; i < files.size(); ++i)
    out += "file " + std::to_string(i + 1) + " " + files[i] + "\n";
  for (size_t i = 0; i < procedures.size(); ++i) {
    out += "proc " + std::to_string(i) + " " + procedures[i] + "\n";
  }
  for (const Variable& v : variables) {
    out += std::string("var ") + StorageName(v.storage) + " ";
    if (v.storage != Storage::Module) out += std::to_string(v.procedure) + " ";
    out += std::string(1, v.kind) + " " + std::to_string(v.slot) + " " + v.name + "\n";
  }
  auto places = [&](const char* record, const std::vector<Statement>& list) {
    for (const Statement& s : list) {
      // The offset is written in hex and read back with base 16, so 31 goes out as 1F; line and
      // column are decimal.
      std::snprintf(buf, sizeof buf, "%s %X %d %d", record, static_cast<unsigned>(s.offset),
                    static_cast<int>(s.line), static_cast<int>(s.column));
      out += buf;
      if (s.file != 0) out += " " + std::to_string(s.file);
      out += "\n";
    }
  };
  places("at", statements);
  places("element", elements);
  out += "end\n";
  return out;
}

// Starts from an empty map and stops at the first bad record. After a false return the records
// read up to there are still in the object, so its contents are not to be used.
bool SourceMap::Parse(const std::string& text) {
  *this = SourceMap();
  size_t pos = 0;
  bool first = true, sawModule = false, ended = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      // The first line is compared whole, before blank lines are skipped, so a leading blank line
      // or another version number fails here.
      if (line != std::string(kMagic) + " " + std::to_string(kVersion)) return false;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    // Nothing follows the end; a map without one was cut short.
    if (ended) return false;
    if (line == "end") {
      ended = true;
      continue;
    }
    const std::vector<std::string> head = Fields(line, 1);
    const std::string& kind = head[0];
    int64_t a = 0, b = 0, c = 0;
    if (kind == "module") {
      const std::vector<std::string> f = Fields(line, 3);
      if (f.size() != 4 || !f[3].empty() || !ParseUnsigned64(f[1], 10, moduleSize) ||
          !ParseUnsigned64(f[2], 16, moduleHash)) {
        return false;
      }
      sawModule = true;
    } else if (kind == "source") {
      source = head[1];
    } else if (kind == "file") {
      const std::vector<std::string> f = Fields(line, 2);
      // Indexes must run 1, 2, 3 without a gap, which lets a statement's file number minus one
      // serve directly as the position in files.
      if (f.size() != 3 || !ParseNumber(f[1], 10, 1, 0xFFFF, a) ||
          static_cast<size_t>(a) != files.size() + 1) {
        return false;
      }
      files.push_back(f[2]);
    } else if (kind == "proc") {
      const std::vector<std::string> f = Fields(line, 2);
      if (f.size() != 3 || !ParseNumber(f[1], 10, 0, 0xFFFF, a)) return false;
      // Procedures may come in any order; gaps stay as empty names. If "proc 5 X" comes first, the
      // list grows to six entries, 0 to 4 unnamed. The limit on the index bounds this growth to
      // 65536 entries.
      if (procedures.size() <= static_cast<size_t>(a))
        procedures.resize(static_cast<size_t>(a) + 1);
      procedures[static_cast<size_t>(a)] = f[2];
    } else if (kind == "var") {
      const std::vector<std::string> s = Fields(line, 2);
      Variable v;
      std::vector<std::string> f;
      if (s.size() == 3 && s[1] == "module") {
        f = Fields(line, 4);  // var module KIND SLOT NAME
        if (f.size() != 5 || !ValidKind(f[2]) || !ParseNumber(f[3], 10, 0, INT32_MAX, b)) {
          return false;
        }
        v.kind = f[2][0];
        v.name = f[4];
      } else if (s.size() == 3 && (s[1] == "local" || s[1] == "ref")) {
        f = Fields(line, 5);  // var local PROC KIND SLOT NAME
        if (f.size() != 6 || !ParseNumber(f[2], 10, 0, 0xFFFF, a) || !ValidKind(f[3]) ||
            !ParseNumber(f[4], 10, 0, INT32_MAX, b)) {
          return false;
        }
        v.storage = s[1] == "local" ? Storage::Local : Storage::Ref;
        v.procedure = static_cast<int32_t>(a);
        v.kind = f[3][0];
        v.name = f[5];
      } else {
        // An unknown storage word fails the whole map, unlike an unknown record kind, which falls
        // through the chain and is ignored.
        return false;
      }
      v.slot = static_cast<int32_t>(b);
      variables.push_back(std::move(v));
    } else if (kind == "at" || kind == "element") {
      const std::vector<std::string> f = Fields(line, 4);
      int64_t file = 0;
      // An empty fifth field leaves file at 0, the main source. Otherwise the index must name a
      // file already read: with one file record so far, "at 1F 3 7 2" is refused.
      if (f.size() != 5 || !ParseNumber(f[1], 16, 0, UINT32_MAX, a) ||
          !ParseNumber(f[2], 10, 1, INT32_MAX, b) || !ParseNumber(f[3], 10, 1, INT32_MAX, c) ||
          (!f[4].empty() && !ParseNumber(f[4], 10, 1, static_cast<int64_t>(files.size()), file))) {
        return false;
      }
      (kind == "at" ? statements : elements)
          .push_back({static_cast<uint32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c),
                      static_cast<int32_t>(file)});
    }
  }
  if (first || !sawModule || !ended) return false;
  // The sort is stable, so records with equal offsets keep their order in the text: StatementAt
  // then picks the last of them and LocateElement the first.
  for (std::vector<Statement>* list : {&statements, &elements}) {
    std::stable_sort(list->begin(), list->end(),
                     [](const Statement& x, const Statement& y) { return x.offset < y.offset; });
  }
  return true;
}

bool SourceMap::Matches(const uint8_t* file, size_t size) const {
  return moduleSize == size && moduleHash == Fnv1a64(file, size);
}

const SourceMap::Statement* SourceMap::StatementAt(uint32_t offset) const {
  // Finds the first statement beyond offset and steps back one. With statements at 10, 20 and 30,
  // offset 25 gives the one at 20, offset 99 the one at 30, and offset 5 null. The pointer goes
  // into the vector and lasts only until that changes.
  auto it = std::upper_bound(statements.begin(), statements.end(), offset,
                             [](uint32_t o, const Statement& s) { return o < s.offset; });
  if (it == statements.begin()) return nullptr;
  return &*(it - 1);
}

const std::string& SourceMap::FileOf(const Statement& s) const {
  return s.file > 0 && static_cast<size_t>(s.file) <= files.size()
             ? files[static_cast<size_t>(s.file) - 1]
             : source;
}

std::string SourceMap::ProcedureName(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= procedures.size()) return {};
  return procedures[static_cast<size_t>(index)];
}

const SourceMap::Variable* SourceMap::FindVariable(Storage storage, int32_t procedure, char kind,
                                                   int32_t slot) const {
  // The slot must match exactly, so an array is found by its first element's slot only. The
  // procedure is ignored for module variables.
  for (const Variable& v : variables) {
    if (v.storage == storage && v.kind == kind && v.slot == slot &&
        (storage == Storage::Module || v.procedure == procedure)) {
      return &v;
    }
  }
  return nullptr;
}

SourceMap::Place SourceMap::Locate(int32_t procedure, bool hasOffset, uint32_t offset) const {
  Place place;
  const Statement* s = hasOffset ? StatementAt(offset) : nullptr;
  // Without a source name no line is reported, even if the statement names an included file; the
  // procedure name is still filled in.
  if (s != nullptr && !source.empty()) {
    place.file = FileOf(*s);
    place.line = s->line;
    place.column = s->column;
  }
  place.procedure = ProcedureName(procedure);
  return place;
}

SourceMap::Place SourceMap::LocateElement(int32_t procedure, uint32_t element, bool hasOffset,
                                          uint32_t offset) const {
  auto it = std::lower_bound(elements.begin(), elements.end(), element,
                             [](const Statement& s, uint32_t o) { return s.offset < o; });
  // Only an exact offset counts here, since the nearest earlier element would be a different
  // variable.
  if (it == elements.end() || it->offset != element || source.empty())
    return Locate(procedure, hasOffset, offset);
  Place place;
  place.file = FileOf(*it);
  place.line = it->line;
  place.column = it->column;
  place.procedure = ProcedureName(procedure);
  return place;
}

std::string SourceMap::Place::Suffix() const {
  // Each part brings its own leading space, so the result can be appended to a message as it is,
  // and is empty when nothing is known.
  std::string out;
  if (!file.empty()) {
    out += " at " + file + ":" + std::to_string(line) + ":" + std::to_string(column);
  }
  if (!procedure.empty()) out += " in " + procedure;
  return out;
}

}  // namespace pellamy
