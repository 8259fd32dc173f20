// Settings-file natives: values a module keeps between runs, in the module's
// own section (named after the module) of the host's settings file or of a
// settings file in the module's folder. A file the script names is used only
// when it resolves to a plain file of that folder, not a link; any other is
// refused, and then reads give the default and writes do nothing. So is
// every file for a module whose name is one of the host's own sections: its
// values would be the host's recent-module list or the user's answers on
// what modules may do.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/script_engine.h"
#include "host/host.h"
#include "host/null_services.h"
#include "host/profile.h"
#include "natives/module_path.h"
#include "natives/native_functions.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

// Texts are read through a buffer of this size, so at most 255 bytes come
// back, the default included.
constexpr size_t kSettingTextBuffer = 256;
constexpr size_t kIntTextBuffer = 16;

// One settings file and the module's section in it. A refused file is the
// null profile's, as is every file of a host without settings: never
// written, and a read gives the default.
struct SettingsFile {
  ProfileService* profile;
  std::string path;
  std::string section;
  bool Refused() const { return profile == &NullProfile(); }
};

bool OwnSection(Engine& e) {
  const std::string& name = e.Module().ModuleName();
  return !SameProfileName(name, kRecentModuleSection) &&
         !SameProfileName(name, kModuleTrustSection);
}

SettingsFile HostFile(Engine& e) {
  SettingsFile file{e.GetHost().profile, e.SettingsPath(), e.Module().ModuleName()};
  if (!OwnSection(e)) file.profile = &NullProfile();
  return file;
}

SettingsFile ModuleFile(Engine& e, const std::string& name) {
  SettingsFile file{e.GetHost().profile, std::string(), e.Module().ModuleName()};
  // A link (a reparse point on Windows) could lead anywhere.
  if (!OwnSection(e) || !ModuleFolderFile(e.ModulePath(), name, file.path) ||
      e.GetHost().files->Kind(file.path) == FileKind::Link) {
    file.profile = &NullProfile();
  }
  return file;
}

std::string IntText(int32_t value) {
  char text[kIntTextBuffer];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return text;
}

void Write(const SettingsFile& file, const std::string& key, const std::string& value) {
  file.profile->WriteString(file.path, file.section, key, value);
}

int32_t ReadInt(const SettingsFile& file, const std::string& key, int32_t defaultValue) {
  return file.profile->ReadInt(file.path, file.section, key, defaultValue);
}

// The key's text or the default, both at most 255 bytes.
std::string ReadText(const SettingsFile& file, const std::string& key,
                     const std::string& defaultValue) {
  char buffer[kSettingTextBuffer];
  const size_t n =
      file.profile->ReadString(file.path, file.section, key, defaultValue, buffer, sizeof buffer);
  return std::string(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
}

// ---- The host's settings file --------------------------------------------

// ---- A settings file in the module's folder ------------------------------

}  // namespace

namespace natives {

void WriteSettingInt(Engine& e, Cursor& c, CallFrame* f) {
  const std::string key = e.EvalString(c, f);
  const int32_t value = e.EvalInt(c, f);
  Write(HostFile(e), key, IntText(value));
}

void GetSettingInt(Engine& e, Cursor& c, CallFrame* f) {
  const std::string key = e.EvalString(c, f);
  int32_t* v = e.RefIntVar(c, f);
  const int32_t defaultValue = e.EvalInt(c, f);
  *v = ReadInt(HostFile(e), key, defaultValue);
}

void WriteSettingString(Engine& e, Cursor& c, CallFrame* f) {
  const std::string key = e.EvalString(c, f);
  const std::string value = e.EvalString(c, f);
  Write(HostFile(e), key, value);
}

void GetSettingString(Engine& e, Cursor& c, CallFrame* f) {
  const std::string key = e.EvalString(c, f);
  std::string* v = e.RefStringVar(c, f);
  const std::string defaultValue = e.EvalString(c, f);
  *v = ReadText(HostFile(e), key, defaultValue);
}

void QuerySettingInt(Engine& e, Cursor& c, CallFrame* f) {
  const std::string key = e.EvalString(c, f);
  const int32_t defaultValue = e.EvalInt(c, f);
  e.SetResultInt(ReadInt(HostFile(e), key, defaultValue));
}

void QuerySettingString(Engine& e, Cursor& c, CallFrame* f) {
  const std::string key = e.EvalString(c, f);
  const std::string defaultValue = e.EvalString(c, f);
  e.SetResultString(ReadText(HostFile(e), key, defaultValue));
}

void WriteFileSettingInt(Engine& e, Cursor& c, CallFrame* f) {
  const std::string name = e.EvalString(c, f);
  const std::string key = e.EvalString(c, f);
  const int32_t value = e.EvalInt(c, f);
  Write(ModuleFile(e, name), key, IntText(value));
}

void GetFileSettingInt(Engine& e, Cursor& c, CallFrame* f) {
  const std::string name = e.EvalString(c, f);
  const std::string key = e.EvalString(c, f);
  int32_t* v = e.RefIntVar(c, f);
  const int32_t defaultValue = e.EvalInt(c, f);
  *v = ReadInt(ModuleFile(e, name), key, defaultValue);
}

void QueryFileSettingInt(Engine& e, Cursor& c, CallFrame* f) {
  const std::string name = e.EvalString(c, f);
  const std::string key = e.EvalString(c, f);
  const int32_t defaultValue = e.EvalInt(c, f);
  e.SetResultInt(ReadInt(ModuleFile(e, name), key, defaultValue));
}

void WriteFileSettingString(Engine& e, Cursor& c, CallFrame* f) {
  const std::string name = e.EvalString(c, f);
  const std::string key = e.EvalString(c, f);
  const std::string value = e.EvalString(c, f);
  Write(ModuleFile(e, name), key, value);
}

void GetFileSettingString(Engine& e, Cursor& c, CallFrame* f) {
  const std::string name = e.EvalString(c, f);
  const std::string key = e.EvalString(c, f);
  std::string* v = e.RefStringVar(c, f);
  const std::string defaultValue = e.EvalString(c, f);
  const SettingsFile file = ModuleFile(e, name);
  // A refused file leaves the default as it was given, uncut.
  *v = file.Refused() ? defaultValue : ReadText(file, key, defaultValue);
}

void QueryFileSettingString(Engine& e, Cursor& c, CallFrame* f) {
  const std::string name = e.EvalString(c, f);
  const std::string key = e.EvalString(c, f);
  const std::string defaultValue = e.EvalString(c, f);
  e.SetResultString(ReadText(ModuleFile(e, name), key, defaultValue));
}

}  // namespace natives

}  // namespace pellamy
