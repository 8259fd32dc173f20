/*
 * Builds the table of natives at compile time and answers lookups by id and by name. The rows come
 * from one list, which is copied into two sorted arrays so that both lookups can use binary
 * search; a static assertion rejects a list that would make them ambiguous. The rest translates
 * argument kinds to and from signature letters and gives display names for the enumerations.
 */
#include "natives/native_catalog.h"

#include <algorithm>
#include <array>

namespace pellamy {

namespace {

// Lower case stands for an expression and upper case for a variable. The set has to agree with
// NativeArgFromLetter and NativeArgLetter, so a new kind means changing all three.
constexpr bool IsArgLetter(char c) {
  return c == 'i' || c == 'r' || c == 's' || c == 'I' || c == 'R' || c == 'S';
}

// Each entry of the included list expands to one row through the macro, with the name turned into
// a string literal. The macro has to be defined before the include.
constexpr std::array kListed = {
#define PELLAMY_NATIVE(id, name, family, result, args) \
  NativeInfo{id, #name, NativeFamily::family, NativeResult::result, args},
#include "natives/native_list.h"
#undef PELLAMY_NATIVE
};

constexpr size_t kNativeCount = kListed.size();

// Sorts a copy, so kListed keeps the order of the list.
constexpr auto SortedBy(auto less) {
  auto rows = kListed;
  std::sort(rows.begin(), rows.end(), less);
  return rows;
}

constexpr auto kById =
    SortedBy([](const NativeInfo& a, const NativeInfo& b) { return a.id < b.id; });
constexpr auto kByName =
    SortedBy([](const NativeInfo& a, const NativeInfo& b) { return a.name < b.name; });

constexpr bool ListIsWellFormed() {
  // Sorting puts equal keys side by side, so comparing neighbours finds every duplicate: ids 3, 7,
  // 7 fail at i = 2.
  for (size_t i = 1; i < kNativeCount; ++i) {
    if (kById[i - 1].id == kById[i].id) return false;
    if (kByName[i - 1].name == kByName[i].name) return false;
  }
  for (const NativeInfo& row : kListed) {
    if (row.name.empty()) return false;
    for (char c : row.signature)
      if (!IsArgLetter(c)) return false;
  }
  return true;
}
static_assert(ListIsWellFormed(), "distinct ids, distinct names, known argument letters");

}  // namespace

NativeArg NativeInfo::ArgumentAt(size_t index) const {
  NativeArg kind = NativeArg::IntExpr;
  // An index past the signature leaves the default, so surplus arguments read as int expressions.
  // The returned bool can be ignored because letters of listed rows were checked at compile time.
  if (index < signature.size()) NativeArgFromLetter(signature[index], kind);
  return kind;
}

std::span<const NativeInfo> AllNatives() { return kById; }

const NativeInfo* FindNativeById(int32_t id) {
  auto it = std::lower_bound(kById.begin(), kById.end(), id,
                             [](const NativeInfo& row, int32_t key) { return row.id < key; });
  // lower_bound gives the first row whose id is not below the key, which may be a larger id or the
  // end, hence both tests.
  return it != kById.end() && it->id == id ? &*it : nullptr;
}

const NativeInfo* FindNativeByName(std::string_view name) {
  auto it =
      std::lower_bound(kByName.begin(), kByName.end(), name,
                       [](const NativeInfo& row, std::string_view key) { return row.name < key; });
  if (it == kByName.end() || it->name != name) return nullptr;
  // Both lookups thus return the same pointer for one native, and it points into the span that
  // AllNatives returns.
  return FindNativeById(it->id);  // hand out rows of the by-id table only
}

char NativeArgLetter(NativeArg kind) {
  switch (kind) {
    case NativeArg::IntExpr:
      return 'i';
    case NativeArg::RealExpr:
      return 'r';
    case NativeArg::StringExpr:
      return 's';
    case NativeArg::IntVar:
      return 'I';
    case NativeArg::RealVar:
      return 'R';
    case NativeArg::StringVar:
      return 'S';
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return '?';
}

// An unknown letter leaves kind as the caller set it, which ArgumentAt relies on for its default.
bool NativeArgFromLetter(char letter, NativeArg& kind) {
  switch (letter) {
    case 'i':
      kind = NativeArg::IntExpr;
      return true;
    case 'r':
      kind = NativeArg::RealExpr;
      return true;
    case 's':
      kind = NativeArg::StringExpr;
      return true;
    case 'I':
      kind = NativeArg::IntVar;
      return true;
    case 'R':
      kind = NativeArg::RealVar;
      return true;
    case 'S':
      kind = NativeArg::StringVar;
      return true;
    default:
      return false;
  }
}

std::string_view NativeArgName(NativeArg kind) {
  switch (kind) {
    case NativeArg::IntExpr:
      return "int expression";
    case NativeArg::RealExpr:
      return "real expression";
    case NativeArg::StringExpr:
      return "string expression";
    case NativeArg::IntVar:
      return "int variable";
    case NativeArg::RealVar:
      return "real variable";
    case NativeArg::StringVar:
      return "string variable";
  }
  return "?";
}

std::string_view NativeResultName(NativeResult kind) {
  switch (kind) {
    case NativeResult::None:
      return "none";
    case NativeResult::Int:
      return "Int";
    case NativeResult::UInt:
      return "UInt";
    case NativeResult::String:
      return "String";
    case NativeResult::Real:
      return "Real";
  }
  return "?";
}

std::string_view NativeFamilyName(NativeFamily family) {
  switch (family) {
    case NativeFamily::Character:
      return "Character";
    case NativeFamily::Settings:
      return "Settings";
    case NativeFamily::Dialog:
      return "Dialog";
    case NativeFamily::String:
      return "String";
    case NativeFamily::Math:
      return "Math";
    case NativeFamily::Format:
      return "Format";
    case NativeFamily::Window:
      return "Window";
    case NativeFamily::Sound:
      return "Sound";
    case NativeFamily::Media:
      return "Media";
    case NativeFamily::Menu:
      return "Menu";
    case NativeFamily::Text:
      return "Text";
  }
  return "?";
}

}  // namespace pellamy
