#include "engine/script_engine.h"

#include <new>

#include "base/error_codes.h"
#include "base/last_error.h"
#include "host/file_names.h"
#include "host/null_services.h"
#include "module/format.h"

namespace pellamy {

namespace {

// A host built without UseSystemServices may have no profile service:
// nothing is read then (every value its default) and nothing is written.
ProfileService& ProfileOf(Host& host) { return host.profile ? *host.profile : NullProfile(); }

template <class T>
bool AllocateVariables(std::vector<T>& array, int64_t count) {
  if (count < 0 || count > static_cast<int64_t>(kMaxVariableCount)) return false;
  try {
    array.assign(static_cast<size_t>(count), T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

namespace {
const std::atomic<bool> kNeverStopped{false};
}  // namespace

ScriptEngine::ScriptEngine(const std::string& modulePath, Host& host,
                           const std::string& settingsPath)
    : host_(host), modulePath_(modulePath), settingsPath_(settingsPath) {
  stopFlag_ = &kNeverStopped;
}

ScriptEngine::~ScriptEngine() { ReleaseModule(); }

// ---- Loading -----------------------------------------------------------

bool ScriptEngine::LoadModuleFile() {
  ReleaseModule();
  if (NativePathLength(modulePath_) > kMaxPath) {
    SetLastErrorCode(kErrorFileNotFound);
    return false;
  }
  // Through the host's files, which open a Windows path by its UTF-16 name,
  // on a system of any language.
  std::vector<uint8_t> file;
  if (!ReadModuleFile(*host_.files, modulePath_, file)) return false;
  return LoadModuleBytes(std::move(file));
}

bool ScriptEngine::LoadModuleBytes(std::vector<uint8_t> file) {
  ReleaseModule();
  if (!module_.LoadModuleBytes(std::move(file), ProfileOf(host_), settingsPath_,
                               [this](const ModuleImage& image) { return Prepare(image); })) {
    return false;
  }
  AttachImage();
  return true;
}

// The module variables, allocated as soon as the sections are known. Counts
// beyond kMaxVariableCount cannot come from a sensible module and are
// refused like an allocation that failed.
bool ScriptEngine::Prepare(const ModuleImage& image) {
  if (!AllocateVariables(intVars_, image.ProgramWord(fmt::kProgIntCount)) ||
      !AllocateVariables(uintVars_, image.ProgramWord(fmt::kProgUIntCount)) ||
      !AllocateVariables(stringVars_, image.ProgramWord(fmt::kProgStringCount)) ||
      !AllocateVariables(realVars_, image.RealVariableCount())) {
    SetLastErrorCode(kErrorNoMemoryForModule);
    return false;
  }
  return true;
}

void ScriptEngine::AttachImage() {
  const ModuleImage& image = module_.Image();
  programHeader_ = image.ProgramHeaderOffset();
  realSection_ = image.RealSectionOffset();
  procedures_.clear();
  procedureIndex_.clear();
  DropFastStatements();
  stream_.AttachCode(image.Bytes().data(), static_cast<uint32_t>(image.Size()));
}

void ScriptEngine::ReleaseModule() {
  // First, while the image is still there: a module sound may be playing
  // straight from it.
  ReleaseNativeStates();
  intVars_ = {};
  uintVars_ = {};
  stringVars_ = {};
  realVars_ = {};
  module_.ReleaseModule();
  programHeader_ = 0;
  realSection_ = 0;
  procedures_ = {};
  procedureIndex_ = {};
  DropFastStatements();
  uncachedProcedures_ = {};
  stream_.AttachCode(nullptr, 0);
}

void ScriptEngine::SaveFieldRevision() {
  // Writing the correction releases the image, so what plays from it ends
  // first; the release below then finds nothing left to close.
  ReleaseNativeStates();
  module_.SaveFieldRevision(ProfileOf(host_), settingsPath_);
  ReleaseModule();
}

// ---- Events ------------------------------------------------------------

int32_t ScriptEngine::ProgramProcedure(size_t word) const {
  return stream_.codeSize == 0 ? -1 : module_.Image().ProgramWord(word);
}

bool ScriptEngine::RunEvent(int32_t procedureIndex, std::span<void* const> integerArguments) {
  integerHostArguments_ = true;
  const bool ok = RunProcedure(procedureIndex, integerArguments);
  integerHostArguments_ = false;
  return ok;
}

bool ScriptEngine::RaiseOnLoad(int32_t& keepModule) {
  // Event 0 runs first, without arguments; its outcome is not reported.
  RunProcedure(module_.FindEventProcedure(fmt::kEventInit));
  void* args[] = {&keepModule};
  return RunEvent(ProgramProcedure(fmt::kProgOnLoad), args);
}

bool ScriptEngine::RaiseOnUnload() { return RunProcedure(ProgramProcedure(fmt::kProgOnUnload)); }

bool ScriptEngine::RaiseOnInterval() {
  return RunProcedure(ProgramProcedure(fmt::kProgOnInterval));
}

bool ScriptEngine::RaisePointerEvent(int32_t event, int32_t button, int32_t x, int32_t y) {
  int32_t values[] = {button, x, y};
  void* args[] = {&values[0], &values[1], &values[2]};
  return RunEvent(module_.FindEventProcedure(event), args);
}

bool ScriptEngine::RaiseOnClick(int32_t button, int32_t x, int32_t y) {
  return RaisePointerEvent(fmt::kEventClick, button, x, y);
}

bool ScriptEngine::RaiseOnDblClick(int32_t button, int32_t x, int32_t y) {
  return RaisePointerEvent(fmt::kEventDblClick, button, x, y);
}

bool ScriptEngine::RaiseOnSystemClick(int32_t button, int32_t x, int32_t y) {
  return RaisePointerEvent(fmt::kEventSystemClick, button, x, y);
}

bool ScriptEngine::RaiseOnTargetChanging(int32_t state) {
  void* args[] = {&state};
  return RunEvent(module_.FindEventProcedure(fmt::kEventTargetChanging), args);
}

bool ScriptEngine::RaiseOnTargetChanged(int32_t state) {
  void* args[] = {&state};
  return RunEvent(module_.FindEventProcedure(fmt::kEventTargetChanged), args);
}

bool ScriptEngine::RaiseOnTargetMoving() {
  return RunProcedure(module_.FindEventProcedure(fmt::kEventTargetMoving));
}

bool ScriptEngine::RaiseOnTargetMoved() {
  return RunProcedure(module_.FindEventProcedure(fmt::kEventTargetMoved));
}

bool ScriptEngine::RaiseOnMenuItemSelected(int32_t menuId, int32_t commandId) {
  void* args[] = {&menuId, &commandId};
  return RunEvent(module_.FindEventProcedure(fmt::kEventMenuItemSelected), args);
}

// ---- Natives -----------------------------------------------------------

NativeState* ScriptEngine::FindNativeState(const void* key) {
  for (auto& [k, state] : nativeStates_)
    if (k == key) return state.get();
  return nullptr;
}

NativeState& ScriptEngine::AddNativeState(const void* key, std::unique_ptr<NativeState> state) {
  nativeStates_.emplace_back(key, std::move(state));
  return *nativeStates_.back().second;
}

void ScriptEngine::ReleaseNativeStates() {
  // Taken out first: a state is gone once released, whatever its Release does.
  auto states = std::move(nativeStates_);
  nativeStates_.clear();
  for (auto& entry : states) entry.second->Release(*this);
}

}  // namespace pellamy
