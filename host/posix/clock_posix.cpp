/*
 * Supplies the local calendar time and a millisecond count from the monotonic clock, which setting
 * the date does not move.
 */
#include <time.h>

#include "host/posix/system_services_posix.h"

namespace pellamy {

LocalDateTime PosixClock::LocalNow() {
  time_t now = time(nullptr);
  struct tm local {};
  LocalDateTime out;
  if (!localtime_r(&now, &local)) return out;
  // The C library counts years from 1900 and months from 0.
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.weekday = local.tm_wday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  return out;
}

uint32_t PosixClock::TickCount() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
  return static_cast<uint32_t>(ms);
}

}  // namespace pellamy
