#include <windows.h>

#include "host/clock.h"

namespace pellamy {

namespace {

class Win32Clock final : public ClockService {
 public:
  LocalDateTime LocalNow() override {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    LocalDateTime out;
    out.year = local.wYear;
    out.month = local.wMonth;
    out.day = local.wDay;
    out.weekday = local.wDayOfWeek;
    out.hour = local.wHour;
    out.minute = local.wMinute;
    out.second = local.wSecond;
    return out;
  }

  uint32_t TickCount() override { return GetTickCount(); }
};

}  // namespace

ClockService& PlatformClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace pellamy
