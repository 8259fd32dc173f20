#pragma once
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

}  // namespace pellamy
