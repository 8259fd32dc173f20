#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pellamy {

// What the stream holds for one argument of a native, and the native-interface
// operation that reads it.
enum class NativeArg : uint8_t {
  IntExpr,     // EvalInt
  RealExpr,    // EvalReal
  StringExpr,  // EvalString
  IntVar,      // RefIntVar
  RealVar,     // RefRealVar
  StringVar,   // RefStringVar
};

// The setter a native stores its answer with; None leaves the register alone.
enum class NativeResult : uint8_t { None, Int, UInt, String, Real };

// The source in natives/ that defines a native's function.
enum class NativeFamily : uint8_t {
  Character,
  Settings,
  Dialog,
  String,
  Math,
  Format,
  Window,
  Sound,
  Media,
  Menu,
  Text,
};

inline constexpr size_t kNativeFamilyCount = 11;

// Native ids by name, from the list: NativeId::StringSet is 128.
enum class NativeId : int32_t {
#define PELLAMY_NATIVE(id, name, family, result, args) name = id,
#include "natives/native_list.h"
#undef PELLAMY_NATIVE
};

constexpr int32_t ToInt(NativeId id) { return static_cast<int32_t>(id); }

// One row of the list.
struct NativeInfo {
  int32_t id;
  std::string_view name;
  NativeFamily family;
  NativeResult result;
  std::string_view signature;  // the list's argument letters

  size_t ArgumentCount() const { return signature.size(); }
  NativeArg ArgumentAt(size_t index) const;
};

// Every native, ascending by id.
std::span<const NativeInfo> AllNatives();

// Null when no native has that id or name. Names match exactly.
const NativeInfo* FindNativeById(int32_t id);
const NativeInfo* FindNativeByName(std::string_view name);

// The list's letter for an argument kind, and back; false for a letter that
// names no kind.
char NativeArgLetter(NativeArg kind);
bool NativeArgFromLetter(char letter, NativeArg& kind);

std::string_view NativeArgName(NativeArg kind);        // "int expression", ...
std::string_view NativeResultName(NativeResult kind);  // "none", "Int", ...
std::string_view NativeFamilyName(NativeFamily family);

}  // namespace pellamy
