#pragma once
#include <cstdint>

namespace pellamy {

// Error codes left in the last-error value by the loader and the interpreter.
inline constexpr uint32_t kErrorFileNotFound = 0x20000000;
inline constexpr uint32_t kErrorFileUnreadable = 0x20000001;
inline constexpr uint32_t kErrorNoMemoryForFile = 0x20000002;
inline constexpr uint32_t kErrorNotModuleFile = 0x20000003;
inline constexpr uint32_t kErrorNoMemoryForModule = 0x20000004;
inline constexpr uint32_t kErrorVersionNotSupported = 0x20000005;
inline constexpr uint32_t kErrorDivisionByZero = 0x20000006;
// A script run met code it cannot execute safely: an element outside its
// array, an unbound reference, a procedure or offset outside the image, an
// undefined token, or nesting past the engine's caps. Shown with the
// general message.
inline constexpr uint32_t kErrorInvalidProgram = 0x20000007;
// A script run that the user (or plw run --timeout) stopped because it ran
// too long.
inline constexpr uint32_t kErrorRunStopped = 0x20000008;

}  // namespace pellamy
