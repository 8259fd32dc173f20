/*
 * Keeps one registry value in step with the user's choice and the current module. Each call opens
 * the key with just the right it needs and closes it again, so the registry holds the only state.
 * Writing joins this program's own path and the module's into one command.
 */
#include "app/desktop_start.h"

#include <windows.h>

#include <vector>

#include "app/start_with_desktop.h"
#include "host/text.h"

namespace pellamy {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The uninstaller removes the value of this name too.
constexpr wchar_t kRunValue[] = L"Pellamy";

// Windows cuts a path that does not fit and returns the buffer's size, so only a smaller result is
// whole; otherwise the buffer doubles, 260 to 520 and on. Empty means the call failed.
std::wstring ProgramPathWide() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool StartsWithDesktop() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  const bool there =
      RegQueryValueExW(key, kRunValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return there;
}

bool StartWithDesktop(const std::string& modulePath) {
  const std::wstring program = ProgramPathWide();
  if (program.empty()) return false;
  const std::wstring command = Utf8ToUtf16(WindowsStartCommand(Utf16ToUtf8(program), modulePath));
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and counts the closing null: 10 characters give 22.
  const LONG result =
      RegSetValueExW(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

void StopStartingWithDesktop() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, kRunValue);
  RegCloseKey(key);
}

void FollowCurrentModule(const std::string& modulePath) {
  // Checked first, so a value the user removed is not brought back.
  if (StartsWithDesktop()) StartWithDesktop(modulePath);
}

}  // namespace pellamy
