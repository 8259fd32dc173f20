#include "host/linux/linux_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/linux/gnome_window_source.h"
#include "host/linux/kwin_window_source.h"
#include "host/linux/sway_window_source.h"

namespace pellamy {

LinuxHost::LinuxHost(xcb_connection_t* connection, xcb_window_t root, std::string settingsPath)
    : profile(std::move(settingsPath)),
      desktop(connection, root),
      dialogs(desktop),
      screen(desktop, 1) {
  // Collation (ICU), clock and processes (POSIX): the system's own.
  UseSystemServices(host_);
  host_.profile = &profile;
  host_.dialogs = &dialogs;
  host_.console = &console;
  host_.desktop = &desktop;
  host_.menus = &menus;
  desktop.monitors = [] {
    std::vector<Rect> monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QRect g = screen->geometry();
      const Rect r{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
      monitors.insert(screen == primary ? monitors.begin() : monitors.end(), r);
    }
    return monitors;
  };
  UseSessionDesktop(connection);
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    const int index = static_cast<int>(QGuiApplication::screens().indexOf(primary));
    scale_ = ScaleOfScreen(KeptToolkitScale(primary->name().toStdString(), index),
                           primary->logicalDotsPerInchY());
  }
  screen.Use(*host_.desktop, scale_.factor);
  host_.desktop = &screen;
  // Sounds and music through SDL2 and FluidSynth, on the device there is
  // when something plays.
  InstallHostAudio(host_, audio_);
}

LinuxHost::~LinuxHost() {
  host_.desktop = &desktop;
  sessionDesktop_.reset();
  windowSource_.reset();
}

namespace {

// XWayland names its RandR outputs XWAYLAND0, XWAYLAND1...; newer
// releases also have an extension of that name.
bool IsXWayland(xcb_connection_t* c) {
  constexpr char kName[] = "XWAYLAND";
  auto* reply = xcb_query_extension_reply(
      c, xcb_query_extension(c, static_cast<uint16_t>(std::strlen(kName)), kName), nullptr);
  const bool present = reply != nullptr && reply->present != 0;
  std::free(reply);
  if (present) return true;
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->name().startsWith(QLatin1String(kName))) return true;
  }
  return false;
}

const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

// The window source of the session; an X11 session keeps the X desktop.
void LinuxHost::UseSessionDesktop(xcb_connection_t* connection) {
  const char* ipc = Variable("SWAYSOCK");
  if (ipc == nullptr) ipc = Variable("I3SOCK");
  session_ = DetectSession(IsXWayland(connection), Variable("XDG_CURRENT_DESKTOP"), ipc);
  switch (session_) {
    case DesktopSession::X11:
      return;
    case DesktopSession::Sway:
      windowSource_ = std::make_unique<SwayWindowSource>(ipc);
      break;
    case DesktopSession::KWin:
      windowSource_ = std::make_unique<KWinWindowSource>();
      break;
    case DesktopSession::Gnome: {
      auto gnome = std::make_unique<GnomeWindowSource>();
      switch (gnome->ExtensionState()) {
        case GnomeExtensionState::Running:
          break;
        case GnomeExtensionState::NextLogin:
          notice_ = TrackingNotice::NextLogin;
          break;
        case GnomeExtensionState::Missing:
          notice_ = TrackingNotice::X11ProgramsOnly;
          break;
      }
      // Until the extension runs, the source is unavailable and X11
      // windows are followed as on any other compositor.
      windowSource_ = std::move(gnome);
      break;
    }
    case DesktopSession::OtherWayland:
      notice_ = TrackingNotice::X11ProgramsOnly;
      return;
  }
  sessionDesktop_ = std::make_unique<CompositorDesktop>(desktop, *windowSource_);
  host_.desktop = sessionDesktop_.get();
}

void StdoutConsoleService::Write(const std::string& bytes) {
  if (bytes.empty()) return;
  // Written by length, so NUL bytes inside the text go out too.
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

namespace {

// The host's settings file holds the user's answers on what modules may do
// and the paths of the modules the user runs: its missing folders are made
// 0700, as the XDG base-directory rules ask, and a new file 0600 (a write
// keeps an existing file's permissions).
void PrepareSettingsFile(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder) {
    made /= part;
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace

int32_t LinuxProfileService::ReadInt(const std::string& path, const std::string& section,
                                     const std::string& key, int32_t defaultValue) {
  return files_.ReadInt(path, section, key, defaultValue);
}

size_t LinuxProfileService::ReadString(const std::string& path, const std::string& section,
                                       const std::string& key, const std::string& defaultValue,
                                       char* buffer, size_t bufferSize) {
  return files_.ReadString(path, section, key, defaultValue, buffer, bufferSize);
}

void LinuxProfileService::MakeFolderFor(const std::string& path) {
  if (path == settingsPath_) PrepareSettingsFile(path);
}

bool LinuxProfileService::WriteString(const std::string& path, const std::string& section,
                                      const std::string& key, const std::string& value) {
  MakeFolderFor(path);
  const bool written = files_.WriteString(path, section, key, value);
  if (!written && path == settingsPath_ && settingsWriteFailed) settingsWriteFailed(key);
  return written;
}

bool LinuxProfileService::EditFile(const std::string& path,
                                   const std::function<bool(ProfileService& file)>& edit) {
  MakeFolderFor(path);
  const bool edited = files_.EditFile(path, edit);
  if (!edited && path == settingsPath_ && settingsWriteFailed) settingsWriteFailed({});
  return edited;
}

}  // namespace pellamy
