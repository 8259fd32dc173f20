#pragma once
// What both hosts do alike, below their platform code: limits and the texts
// they form from a module's own (cp932 in, cp932 out; the host converts
// where the text meets its toolkit).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pellamy {

// How long one script run may go on before the user is asked to stop it.
inline constexpr std::chrono::milliseconds kRunLimit{5000};

// The Setting dialog's position correction, in pixels along each axis.
inline constexpr int32_t kCorrectionMin = -2000;
inline constexpr int32_t kCorrectionMax = 2000;

// The notification-area tip holds 64 bytes with its terminator.
inline constexpr size_t kTrayTipMaxBytes = 63;

// The tip for a module name: "Pellamy - " and the name, cut to
// kTrayTipMaxBytes without splitting a double-byte character.
std::string TrayTipForModule(const std::string& moduleNameCp932);

// The text of recent-module entry i (1, 2, ...): "&" and i mod 10 as its
// access key (entries 1 ... 9, then 0), a blank and the module name.
std::string RecentModuleItemText(uint32_t entry, const std::string& moduleNameCp932);

}  // namespace pellamy
