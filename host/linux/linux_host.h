#pragma once
// The Linux services of the seam, as `pellamy` fills its Host: Qt 6 for
// dialogs and menus, the X server (EWMH) for desktop questions, the
// portable profile files, standard output for the console. Texts reach Qt
// as UTF-8; texts read back reach the core as cp932.
#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <string>

#include "host/audio/host_audio.h"
#include "host/console.h"
#include "host/dialogs.h"
#include "host/host.h"
#include "host/linux/window_source.h"
#include "host/linux/screen_settings.h"
#include "host/linux/x11_desktop.h"
#include "host/portable/screen_scale.h"
#include "host/menus.h"
#include "host/portable/profile_file.h"

namespace pellamy {

// While a dialog that the hidden main window would own on Windows is open
// (the host's own dialogs and the scripts' input dialogs), the
// notification-area menu is refused; this counts them.
class OwnedDialogScope {
 public:
  OwnedDialogScope() { ++open_; }
  ~OwnedDialogScope() { --open_; }
  OwnedDialogScope(const OwnedDialogScope&) = delete;
  OwnedDialogScope& operator=(const OwnedDialogScope&) = delete;
  static bool AnyOpen() { return open_ > 0; }

 private:
  static inline int open_ = 0;
};

// The texts of the dialogs in the user's language (UTF-8), given by the
// application.
struct DialogTexts {
  const char* inputCaption = "Input";
  // Under the input field once it has refused a character cp932 lacks.
  const char* inputRefused = "";
  const char* ok = "OK";
  const char* cancel = "Cancel";
  // The label of a message-box button by its answer id.
  std::function<const char*(int32_t answer)> buttonLabel;
};

class QtDialogService final : public DialogService {
 public:
  // desktop answers where the cursor is and how large the work area is.
  explicit QtDialogService(DesktopService& desktop) : desktop_(desktop) {}
  int32_t ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                         uint32_t style) override;
  int32_t ShowInputDialog(InputDialog& dialog) override;
  bool ShowOpenFileDialog(const OpenFileRequest& request, std::string& path) override;

  DialogTexts texts;

 private:
  DesktopService& desktop_;
};

// Module popup menus as Qt menus at the cursor. The choice is handed to
// `deliver` from the event loop once the event that showed the menu is
// over, as the platform's posted menu command would be.
class QtMenuService final : public MenuService {
 public:
  uint32_t ShowPopupMenu(const PopupMenu& menu) override;
  std::function<void(uint32_t commandId)> deliver;
};

// Standard output, flushed after every write so that a reader of a pipe or
// a file sees each line when it is written. There is no console window to
// open.
class StdoutConsoleService final : public ConsoleService {
 public:
  void Allocate() override {}
  void Free() override {}
  void Write(const std::string& bytes) override;
};

// The profile files, with the folder of the host's own settings file made
// on its first write.
class LinuxProfileService final : public ProfileService {
 public:
  explicit LinuxProfileService(std::string settingsPath) : settingsPath_(std::move(settingsPath)) {}

  // Called when a write to the host's settings file fails: with the key
  // written, or an empty one for a locked edit of the file.
  std::function<void(const std::string& key)> settingsWriteFailed;

  int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                  int32_t defaultValue) override;
  size_t ReadString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue, char* buffer, size_t bufferSize) override;
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override;
  bool EditFile(const std::string& path,
                const std::function<bool(ProfileService& file)>& edit) override;

 private:
  void MakeFolderFor(const std::string& path);
  std::string settingsPath_;
  PortableProfileService files_;
};

// What the user should be told once about following windows on this
// desktop.
enum class TrackingNotice {
  None,
  X11ProgramsOnly,  // the compositor tells no program which window is active
  NextLogin,        // the Shell extension was enabled; the shell loads it at the next login
};

class LinuxHost {
 public:
  LinuxHost(xcb_connection_t* connection, xcb_window_t root, std::string settingsPath);
  ~LinuxHost();
  LinuxHost(const LinuxHost&) = delete;
  LinuxHost& operator=(const LinuxHost&) = delete;

  Host& Services() { return host_; }
  DesktopSession Session() const { return session_; }
  TrackingNotice Notice() const { return notice_; }
  // The primary screen's scale, read when the host is made.
  const ScreenScale& Scale() const { return scale_; }

  LinuxProfileService profile;
  X11Desktop desktop;
  QtDialogService dialogs;
  StdoutConsoleService console;
  QtMenuService menus;
  // What the module sees of the desktop: the session's desktop in module
  // pixels. Its device answers in screen pixels.
  ScaledDesktop screen;

 private:
  void UseSessionDesktop(xcb_connection_t* connection);

  Host host_;
  DesktopSession session_ = DesktopSession::X11;
  TrackingNotice notice_ = TrackingNotice::None;
  ScreenScale scale_;
  // On a Wayland session: where the active window comes from.
  std::unique_ptr<WindowSource> windowSource_;
  std::unique_ptr<CompositorDesktop> sessionDesktop_;
  // Sounds and music on the desktop's sound server.
  std::unique_ptr<HostAudio> audio_;
};

}  // namespace pellamy
