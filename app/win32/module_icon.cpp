/*
 * Makes new icon handles at 16 or 32 pixels, either from image bytes held by the engine's loaded
 * module or from a resource of the running executable. The module path tries its candidates in
 * turn and may end in null, so a caller falls back itself.
 */
#include "app/win32/module_icon.h"

#include "app/win32/resource.h"
#include "engine/script_engine.h"
#include "module/format.h"

namespace pellamy {
namespace {

constexpr int kSmallIconSize = 16;
constexpr int kLargeIconSize = 32;
// The icon-image format version the platform reads module icons in.
constexpr DWORD kIconFormatVersion = 0x00030000;

HICON IconFromBytes(const BlobView& bytes, int size) {
  if (bytes.data == nullptr || bytes.size == 0) return nullptr;
  // The platform's parameter is not const, hence the cast; TRUE asks for an icon, not a cursor.
  return CreateIconFromResourceEx(const_cast<PBYTE>(bytes.data), static_cast<DWORD>(bytes.size),
                                  TRUE, kIconFormatVersion, size, size, LR_DEFAULTCOLOR);
}

}  // namespace

HICON CreateModuleIcon(const ScriptEngine& engine, bool small) {
  const ModuleImage& image = engine.Module().Image();
  const int size = small ? kSmallIconSize : kLargeIconSize;
  const size_t second = small ? fmt::kIconSmall2 : fmt::kIconLarge2;
  const size_t first = small ? fmt::kIconSmall : fmt::kIconLarge;
  for (size_t slot : {second, first}) {
    BlobView bytes;
    // A missing slot and bytes the platform rejects both lead on to the next slot.
    if (!image.IconAt(slot, bytes)) continue;
    if (HICON icon = IconFromBytes(bytes, size)) return icon;
  }
  return nullptr;
}

HICON CreateProgramIcon(bool small) {
  const int size = small ? kSmallIconSize : kLargeIconSize;
  // The notification area's icon is asked for in the VGA colours.
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PELLAMY),
                                       IMAGE_ICON, size, size,
                                       small ? LR_VGACOLOR : LR_DEFAULTCOLOR));
}

}  // namespace pellamy
