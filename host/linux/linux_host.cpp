#include "host/linux/linux_host.h"

#include <QGuiApplication>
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
  host_.media = &media;
  desktop.primaryScreen = [](int32_t& width, int32_t& height) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return false;
    width = screen->geometry().width();
    height = screen->geometry().height();
    return true;
  };
  // Sounds and music through SDL2 and FluidSynth; on a machine without a
  // sound device, silence and the media answers of one without devices.
  InstallHostAudio(host_, audio_);
}

void StdoutConsoleService::Write(const std::string& bytes) {
  if (bytes.empty()) return;
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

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
  if (path == settingsPath_) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  }
}

bool LinuxProfileService::WriteString(const std::string& path, const std::string& section,
                                      const std::string& key, const std::string& value) {
  MakeFolderFor(path);
  return files_.WriteString(path, section, key, value);
}

bool LinuxProfileService::EditFile(const std::string& path,
                                   const std::function<bool(ProfileService& file)>& edit) {
  MakeFolderFor(path);
  return files_.EditFile(path, edit);
}

}  // namespace pellamy
