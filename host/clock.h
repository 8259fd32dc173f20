#pragma once
#include <cstdint>

namespace pellamy {

// A moment of the local calendar.
struct LocalDateTime {
  int32_t year = 0;     // full year, such as 2003
  int32_t month = 0;    // 1 ... 12
  int32_t day = 0;      // 1 ... 31
  int32_t weekday = 0;  // 0 Sunday ... 6 Saturday
  int32_t hour = 0;     // 0 ... 23
  int32_t minute = 0;   // 0 ... 59
  int32_t second = 0;   // 0 ... 59, 60 in a leap second
  bool operator==(const LocalDateTime&) const = default;
};

// The clock: the current local time, and milliseconds since the system
// started (wrapping at 2 to the power 32, like the platform's tick count).
class ClockService {
 public:
  virtual ~ClockService() = default;
  virtual LocalDateTime LocalNow() = 0;
  virtual uint32_t TickCount() = 0;
};

}  // namespace pellamy
