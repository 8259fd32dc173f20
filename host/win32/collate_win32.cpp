/*
 * Orders strings by the user's locale through lstrcmpA, not by bytes.
 */
#include <windows.h>

#include "host/win32/system_services_win32.h"

namespace pellamy {

int32_t Win32Collate::Compare(const std::string& a, const std::string& b) {
  return lstrcmpA(a.c_str(), b.c_str());
}

}  // namespace pellamy
