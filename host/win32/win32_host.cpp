#include "host/win32/win32_host.h"

#include <vector>

#include "base/cp932.h"
#include "host/text.h"

namespace pellamy {

Win32Host::Win32Host() {
  UseSystemServices(host_);
  host_.profile = &profile;
  host_.dialogs = &dialogs;
  host_.console = &console;
  host_.desktop = &desktop;
  host_.sound = &sound;
  host_.media = &media;
  host_.menus = &menus;
}

bool PathToCp932(const std::wstring& path, std::string& out) {
  if (Utf16ToCp932(path, out)) return true;
  const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return false;
  std::vector<wchar_t> shortPath(size);
  const DWORD written = GetShortPathNameW(path.c_str(), shortPath.data(), size);
  if (written == 0 || written >= size) return false;
  return Utf16ToCp932(std::wstring(shortPath.data(), written), out);
}

}  // namespace pellamy
