/*
 * Reads the system's clocks: one GetLocalTime call fills all fields from the same moment, and the
 * tick count wraps after about 49.7 days.
 */
#include <windows.h>

#include "host/win32/system_services_win32.h"

namespace pellamy {

LocalDateTime Win32Clock::LocalNow() {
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

uint32_t Win32Clock::TickCount() { return GetTickCount(); }

}  // namespace pellamy
