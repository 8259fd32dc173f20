#pragma once
#include <cstddef>
#include <cstdint>

// Bounds that keep a malformed or runaway module from exhausting the
// thread's stack (2 MB on the Windows main thread), shared with the
// compiler, which refuses an expression nested deeper than the engine can
// evaluate. Nested procedure runs are capped at kMaxCallDepth (about 0.8 KB
// of stack each). Expression nesting is counted in units of 130 to 260
// bytes, across all runs: one per parenthesised or operator level, cast and
// subscript, kNativeCallUnits per native call, kStringExpressionUnits per
// parenthesised string expression, kStringRangeUnits per string range;
// kMaxExpressionDepth caps the sum. Both caps together stay below 1.4 MB.
namespace pellamy {

inline constexpr int32_t kMaxCallDepth = 1000;
inline constexpr int32_t kMaxExpressionDepth = 2000;

// A parenthesised string expression passes through all five string levels
// with a string temporary in each.
inline constexpr int32_t kStringExpressionUnits = 6;
inline constexpr int32_t kStringRangeUnits = 3;
inline constexpr int32_t kNativeCallUnits = 3;

// Past either cap above, or past kStackBudget bytes of stack
// below the outermost run (checked at every call and native call: a safety
// net for natives with large frames and for unoptimised builds), the run
// fails with kErrorInvalidProgram.
#ifdef PELLAMY_SANITIZED
// Sanitizer builds pad every frame with red zones, several times its size
// (about 9 KB a nested run under AddressSanitizer), so the deepest runs need
// more than the usual 8 MB: the project's scripts run the sanitized tests and
// fuzz targets on a main thread of 64 MB (ulimit -s).
inline constexpr uintptr_t kStackBudget = 3u << 22;  // 12 MB
#else
inline constexpr uintptr_t kStackBudget = 3u << 19;  // 1.5 MB
#endif

// Module variable arrays and frame arrays larger than this many elements
// are refused as out of memory (kErrorNoMemoryForModule at load, the frame
// error kErrorNoMemoryForModule at a call).
inline constexpr uint32_t kMaxVariableCount = 1u << 22;
inline constexpr uint32_t kMaxFrameArrayCount = 1u << 20;

// The longest string a run may build, and the most frame elements that all
// live runs may hold together (a procedure with large frames recursing).
// Past either the run fails as out of memory (kErrorNoMemoryForModule) on
// every build alike, instead of taking all the memory a 64-bit machine has
// (the 32-bit product runs out well before).
inline constexpr size_t kMaxStringLength = size_t{1} << 24;  // 16 MB
// The most bytes the strings of one module hold together: its variables and
// arrays, the locals of every live frame, the result, and the temporaries
// of the expressions and natives in progress. Counted where strings grow,
// copies included, before the bytes are allocated: after every
// kStringTotalCheckBytes of growth the held bytes are added up, so the total
// never passes the bound by more than that.
inline constexpr size_t kMaxModuleStringBytes = size_t{1} << 28;  // 256 MB
inline constexpr size_t kStringTotalCheckBytes = size_t{1} << 20;
inline constexpr uint64_t kMaxLiveFrameElements = uint64_t{1} << 23;

}  // namespace pellamy
