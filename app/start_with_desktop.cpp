/*
 * Builds the text that starts the program at login, as a Windows command line or a desktop entry,
 * and works out where the entry belongs. It only returns strings: the caller supplies the
 * environment values and does the writing.
 */
#include "app/start_with_desktop.h"

#include <string_view>

namespace pellamy {
namespace {

constexpr std::string_view kEntryName = "autostart/pellamy.desktop";

// The Exec rules first, then the string-value escapes over the result.
std::string ExecQuoted(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A lone % would begin a field code in Exec, so 50% becomes 50%%.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string StringValue(const std::string& text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      // A raw line break would end the Exec line in the middle of the path.
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
        break;
    }
  }
  return value;
}

}  // namespace

std::string WindowsStartCommand(const std::string& programPath, const std::string& modulePath) {
  return "\"" + programPath + "\" \"" + modulePath + "\"";
}

std::string DesktopExecArgument(const std::string& argument) {
  // The order matters, since StringValue must also double the backslashes ExecQuoted adds: a$b
  // becomes "a\$b", then "a\\$b".
  return StringValue(ExecQuoted(argument));
}

std::string StartWithDesktopEntry(const std::string& programPath, const std::string& modulePath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Pellamy\n"
         "Comment=Starts the character module with the desktop\n"
         "Exec=" +
         DesktopExecArgument(programPath) + " " + DesktopExecArgument(modulePath) +
         "\n"
         "Icon=pellamy\n"
         "Terminal=false\n"
         "NoDisplay=true\n";
}

std::string StartWithDesktopEntryPath(const char* xdgConfigHome, const char* home) {
  // A relative value counts as unset and falls through to HOME.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/" + std::string(kEntryName);
  }
  if (home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.config/" + std::string(kEntryName);
  }
  return std::string();
}

}  // namespace pellamy
