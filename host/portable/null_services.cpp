/*
 * Answers every host service call at once with a fixed result, so callers need no test for a
 * missing service. The classes hold no data, and each accessor hands out one shared object that
 * lives as long as the process. The last function points a host at all of them; the host only
 * borrows these objects and must not delete them.
 */
#include "host/null_services.h"

#include "host/portable/no_device_media.h"

namespace pellamy {
namespace {

class NoProfile final : public ProfileService {
 public:
  int32_t ReadInt(const std::string&, const std::string&, const std::string&,
                  int32_t defaultValue) override {
    return defaultValue;
  }
  size_t ReadString(const std::string&, const std::string&, const std::string&,
                    const std::string& defaultValue, char* buffer, size_t bufferSize) override {
    // Without this test bufferSize - 1 would wrap around to a huge count, and the terminator would
    // be written outside an empty buffer.
    if (bufferSize == 0) return 0;
    // One byte stays free for the NUL, which the result does not count: a default of "abcdef" with
    // a buffer of 4 stores "abc" and returns 3.
    const size_t n = defaultValue.size() < bufferSize - 1 ? defaultValue.size() : bufferSize - 1;
    defaultValue.copy(buffer, n);
    buffer[n] = '\0';
    return n;
  }
  bool WriteString(const std::string&, const std::string&, const std::string&,
                   const std::string&) override {
    return false;
  }
};

class NoDialogs final : public DialogService {
 public:
  int32_t ShowMessageBox(WindowHandle, const std::string&, const std::string&, uint32_t) override {
    return kNoMessageBox;
  }
  int32_t ShowInputDialog(InputDialog&) override { return kDialogFailed; }
  bool ShowOpenFileDialog(const OpenFileRequest&, std::string&) override { return false; }
};

class NoConsole final : public ConsoleService {
 public:
  void Allocate() override {}
  void Free() override {}
  void Write(const std::string&) override {}
};

// Queries that return false leave their output arguments as the caller set them, so only a true
// result makes those usable; the two size queries have no result and write zeros instead. WorkArea
// is not overridden here, so the base class answers it.
class NoDesktop final : public DesktopService {
 public:
  WindowHandle ForegroundWindow() override { return kNoWindow; }
  WindowHandle DesktopWindow() override { return kNoWindow; }
  bool ClassName(WindowHandle, std::string&) override { return false; }
  bool IsWindowVisible(WindowHandle) override { return false; }
  bool WindowRect(WindowHandle, Rect&) override { return false; }
  bool WindowText(WindowHandle, std::string&) override { return false; }
  WindowHandle FindTopWindow(const std::string&, const std::string&) override { return kNoWindow; }
  void ScreenSize(int32_t& width, int32_t& height) override { width = height = 0; }
  void FullScreenClientSize(int32_t& width, int32_t& height) override { width = height = 0; }
  bool CursorPosition(ScreenPoint&) override { return false; }
  bool TaskbarPosition(Rect&) override { return false; }
  uint32_t TaskbarState() override { return 0; }
  uint32_t OemCodePage() override { return 0; }
};

class NoSound final : public SoundService {
 public:
  bool SpeakerTone(uint32_t, uint32_t) override { return false; }
  bool AlertSound(uint32_t) override { return false; }
  bool PlayWaveImage(const uint8_t*) override { return false; }
  bool PlayWaveFile(const std::string&) override { return false; }
  void StopWave() override {}
  void StopWaveFromBlock(const uint8_t*, size_t) override {}
};

class NoMenus final : public MenuService {
 public:
  uint32_t ShowPopupMenu(const PopupMenu&) override { return 0; }
};

}  // namespace

ProfileService& NullProfile() {
  static NoProfile none;
  return none;
}

DialogService& NullDialogs() {
  static NoDialogs none;
  return none;
}

ConsoleService& NullConsole() {
  static NoConsole none;
  return none;
}

DesktopService& NullDesktop() {
  static NoDesktop none;
  return none;
}

SoundService& NullSound() {
  static NoSound none;
  return none;
}

MediaService& NullMedia() {
  // Unlike the other services here, this one answers with the platform's error codes, which
  // ErrorText can turn into text.
  static NoDeviceMediaService none;
  return none;
}

MenuService& NullMenus() {
  static NoMenus none;
  return none;
}

// Overwrites whatever pointers host already holds, so real services have to be assigned after this
// call.
void UseNullServices(Host& host) {
  host.profile = &NullProfile();
  host.dialogs = &NullDialogs();
  host.console = &NullConsole();
  host.desktop = &NullDesktop();
  host.sound = &NullSound();
  host.media = &NullMedia();
  host.menus = &NullMenus();
}

}  // namespace pellamy
