#include "host/linux/linux_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>
#include <QScreen>
#include <cstdio>
#include <filesystem>

namespace pellamy {

LinuxHost::LinuxHost(xcb_connection_t* connection, xcb_window_t root, std::string settingsPath)
    : profile(std::move(settingsPath)), desktop(connection, root), dialogs(desktop) {
  // Collation (ICU), clock and processes (POSIX): the system's own.
  UseSystemServices(host_);
  host_.profile = &profile;
  host_.dialogs = &dialogs;
  host_.console = &console;
  host_.desktop = &desktop;
  host_.menus = &menus;
  desktop.primaryScreen = [](int32_t& width, int32_t& height) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return false;
    width = screen->geometry().width();
    height = screen->geometry().height();
    return true;
  };
  // Sounds and music through SDL2 and FluidSynth, on the device there is
  // when something plays.
  InstallHostAudio(host_, audio_);
}

void StdoutConsoleService::Write(const std::string& bytes) {
  if (bytes.empty()) return;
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
