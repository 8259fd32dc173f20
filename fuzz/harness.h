#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The work of each fuzz target, as plain functions: the libFuzzer entry
// points in fuzz/targets/ call them, and the regression test runs the kept
// finds through the same functions on the normal build. Each returns what
// its input led to, so that a kept case can say what it must keep doing.
//
// An input that breaks a property the code promises (a module the compiler
// wrote that the loader refuses, a value written that does not read back)
// ends the process through Violation, which a fuzzer reports as a crash.
namespace pellamy::fuzz {

using Bytes = std::span<const uint8_t>;

[[noreturn]] void Violation(const char* what);

// ---- Module loading -----------------------------------------------------
// The file's bytes loaded as the host loads them (expanded when stored
// compressed), then every table read back through the lookups. 0 when the
// module was accepted, else the loader's code.
uint32_t LoadModuleCase(Bytes file);

// ---- Running a module on the headless host -------------------------------
// Event 0 and OnLoad, ten animation and tracking ticks with the target
// moving, and OnUnload, as the host does them; dialogs and menus nest one
// tick inside them, as a platform's modal loop would. No program is
// started and nothing is written outside a scratch folder. The codes the
// session reported, in order.
inline constexpr int kRunTicks = 10;
std::vector<uint32_t> RunModuleCase(Bytes file);

// ---- LoadImageFile -------------------------------------------------------
// The bytes as a bitmap file that a module's OnLoad loads with
// LoadImageFile, places and shows, and OnUnload unloads again; once in a
// palette module, once in a true-colour module. The transparent colour is
// the file's last four bytes. The ids the native gave (-1: refused).
std::array<int32_t, 2> LoadImageFileCase(Bytes bitmap);

// ---- The profile-file reader ----------------------------------------------
// The input is a settings file, optionally followed by a NUL and the
// section, key and value to use, NUL-separated. The key is read as an
// integer and as strings (buffers of several sizes), then the value is
// written and read back.
struct ProfileOutcome {
  int32_t intValue = 0;
  std::string stringValue;
  bool written = false;
  std::string readBack;
};
ProfileOutcome ProfileCase(Bytes input);

// ---- plw build -------------------------------------------------------------
// The bytes as a module source, compiled as `plw build` compiles it;
// a module it builds must load. True when it compiled.
bool CompileCase(Bytes source);

// ---- plw dump ----------------------------------------------------------------
// The bytes as a module file given to `plw dump`, with its listing and
// messages thrown away. Its exit status.
int DumpCase(Bytes file);

}  // namespace pellamy::fuzz
