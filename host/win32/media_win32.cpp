/*
 * Passes media commands to the platform's MCI and turns its error codes into cp932 text.
 * SendCommand copies the fields a command needs from MediaParams into the structure MCI expects,
 * and copies results back into the same object only on success. It returns MCI's own code, zero
 * for success, which ErrorText can put into words.
 */
#include "host/win32/win32_host.h"

#include <mmsystem.h>

#include <iterator>

#include "host/text.h"

namespace pellamy {

uint32_t Win32MediaService::SendCommand(uint32_t device, uint32_t command, uint32_t flags,
                                        MediaParams& params) {
  const MCIDEVICEID id = static_cast<MCIDEVICEID>(device);
  switch (command) {
    case kMciOpen: {
      MCI_OPEN_PARMSW open{};
      // With the type-id flag the type field carries the number itself.
      open.lpstrDeviceType = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(params.deviceType));
      // Kept in a local because the structure holds only a pointer to the text, which must last
      // until the command returns.
      const std::wstring element = Cp932ToUtf16(params.element);
      if (flags & kMciOpenElement) open.lpstrElementName = element.c_str();
      const MCIERROR error =
          mciSendCommandW(id, command, flags, reinterpret_cast<DWORD_PTR>(&open));
      if (error == 0) params.deviceId = open.wDeviceID;
      return error;
    }
    case kMciPlay: {
      MCI_PLAY_PARMS play{};
      play.dwFrom = params.from;
      play.dwTo = params.to;
      return mciSendCommandW(id, command, flags, reinterpret_cast<DWORD_PTR>(&play));
    }
    case kMciSeek: {
      MCI_SEEK_PARMS seek{};
      seek.dwTo = params.to;
      return mciSendCommandW(id, command, flags, reinterpret_cast<DWORD_PTR>(&seek));
    }
    case kMciSet: {
      MCI_SET_PARMS set{};
      set.dwTimeFormat = params.timeFormat;
      return mciSendCommandW(id, command, flags, reinterpret_cast<DWORD_PTR>(&set));
    }
    case kMciStatus: {
      MCI_STATUS_PARMS status{};
      status.dwItem = params.item;
      status.dwTrack = params.track;
      const MCIERROR error =
          mciSendCommandW(id, command, flags, reinterpret_cast<DWORD_PTR>(&status));
      // dwReturn is as wide as a pointer; the low 32 bits are kept.
      if (error == 0) params.value = static_cast<uint32_t>(status.dwReturn);
      return error;
    }
    default: {
      MCI_GENERIC_PARMS generic{};
      // Other commands get an empty generic block, so nothing from params reaches them and nothing
      // is written back.
      return mciSendCommandW(id, command, flags, reinterpret_cast<DWORD_PTR>(&generic));
    }
  }
}

bool Win32MediaService::ErrorText(uint32_t code, std::string& text) {
  text.clear();
  wchar_t buffer[kMciErrorTextMax + 1] = {};
  if (!mciGetErrorStringW(code, buffer, static_cast<UINT>(std::size(buffer)))) return false;
  std::string full;
  Utf16ToCp932(buffer, full);
  // The buffer limits UTF-16 units, but a Japanese character takes two bytes in cp932: 100 of them
  // become 200 bytes. The text is therefore cut again after the conversion.
  text = CutCp932(full, kMciErrorTextMax);
  return true;
}

}  // namespace pellamy
