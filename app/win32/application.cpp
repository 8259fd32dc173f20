#include "app/win32/application.h"

#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <vector>

#include "app/host_rules.h"
#include "app/settings_file.h"
#include "app/ui_texts.h"
#include "app/win32/host_dialogs.h"
#include "base/version.h"
#include "engine/script_engine.h"
#include "host/digest.h"
#include "host/portable/command_line.h"
#include "host/text.h"
#include "host/ui_language.h"
#include "natives/random_source.h"

namespace pellamy {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The arguments of the program's own command line, as UTF-8.
std::string OwnArguments() { return CommandLineArguments(Utf16ToUtf8(GetCommandLineW())); }

// The thread that shows the watchdog's question, once it has asked.
std::atomic<DWORD> askingThread{0};

// A question still open when the program ends is answered "wait", so that
// the watchdog's thread can end.
BOOL CALLBACK AnswerWait(HWND window, LPARAM) {
  PostMessageW(window, WM_COMMAND, IDNO, 0);
  return TRUE;
}

void AnswerOpenQuestion() {
  const DWORD thread = askingThread.load();
  if (thread != 0) EnumThreadWindows(thread, AnswerWait, 0);
}

// The program's own path, as the core names files.
std::string ProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return Utf16ToUtf8(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

// The user's roaming application-data folder (%APPDATA%), empty when the
// system names none.
std::string RoamingAppDataFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return std::string();
  }
  return Utf16ToUtf8(folder);
}

// The installed program keeps its settings in the user's profile (the
// installer's marker beside the program says it is installed); the program
// unpacked from the zip keeps them beside itself. The folder is made here
// because the profile functions make files, not folders; when it cannot be
// made the settings stay beside the program.
std::string ChooseSettingsPath(const std::string& programPath) {
  const bool installed =
      GetFileAttributesW(Utf8ToUtf16(InstalledMarkerPath(programPath)).c_str()) !=
      INVALID_FILE_ATTRIBUTES;
  const std::string appData = installed ? RoamingAppDataFolder() : std::string();
  const std::string folder = HostSettingsFolder(installed, appData);
  if (!folder.empty() && !CreateDirectoryW(Utf8ToUtf16(folder).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return SettingsPathForProgram(programPath);
  }
  return HostSettingsPath(programPath, installed, appData);
}

// The folder the zip puts the samples in, beside the program.
std::string SamplesFolder(const std::string& programPath) {
  const size_t slash = programPath.find_last_of("\\/");
  if (slash == std::string::npos) return std::string();
  return programPath.substr(0, slash + 1) + "samples";
}

// `pellamy.exe --version` answers on the standard output it was given, or
// on the console of the program that started it.
int PrintVersion() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                      nullptr);
  }
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return 1;
  const std::string line = std::string("pellamy ") + kPellamyVersion + "\r\n";
  DWORD written = 0;
  return WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ? 0 : 1;
}

}  // namespace

bool WatchedSource(const std::string& arguments, std::string& source) {
  static constexpr char kWatch[] = "--watch";
  constexpr size_t n = std::size(kWatch) - 1;
  if (arguments.compare(0, n, kWatch) != 0) return false;
  if (arguments.size() > n && !IsBlank(arguments[n])) return false;
  size_t start = n;
  while (start < arguments.size() && IsBlank(arguments[start])) ++start;
  size_t end = arguments.size();
  while (end > start && IsBlank(arguments[end - 1])) --end;
  source = ModulePathOfCommandLine(arguments.substr(start, end - start));
  return !source.empty();
}

bool TrustedModule(const std::string& arguments, std::string& module) {
  static constexpr char kTrust[] = "--trust ";
  constexpr size_t n = std::size(kTrust) - 1;
  if (arguments.compare(0, n, kTrust) != 0) return false;
  size_t start = n;
  while (start < arguments.size() && IsBlank(arguments[start])) ++start;
  size_t end = arguments.size();
  while (end > start && IsBlank(arguments[end - 1])) --end;
  module = ModulePathOfCommandLine(arguments.substr(start, end - start));
  return true;
}

bool AskToStopRun(const std::string& moduleName) {
  askingThread = GetCurrentThreadId();
  const std::wstring text = L"" PELLAMY_JA_STUCK_BEFORE_NAME + Cp932ToUtf16(moduleName) +
                            L"" PELLAMY_JA_STUCK_AFTER_NAME "\n\n" PELLAMY_JA_STUCK_ASK_YES_NO;
  // The main thread is inside the run: the box has no owner, and stays on
  // top so that it is seen over the character.
  return MessageBoxW(nullptr, text.c_str(), L"" PELLAMY_TEXT_STUCK_CAPTION,
                     MB_YESNO | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND) == IDYES;
}

ApplicationObject::~ApplicationObject() = default;

ApplicationObject& Application() {
  static ApplicationObject application;
  return application;
}

std::string ModulePathOfCommandLine(const std::string& arguments) {
  // Explorer, a drag onto the program and most shortcuts pass the module in
  // quotes when its path has a blank; a file name never holds a quote.
  const size_t close = arguments.find('"', 1);
  if (arguments.size() >= 2 && arguments[0] == '"' && close != std::string::npos &&
      arguments.find_first_not_of(" \t", close + 1) == std::string::npos) {
    return arguments.substr(1, close - 1);
  }
  return arguments;
}

int ApplicationObject::Run() {
  const std::string arguments = OwnArguments();
  // The one option besides --watch SOURCE and --trust MODULE; a module file
  // named "--version" is opened as ".\\--version".
  if (arguments == "--version") return PrintVersion();
  settingsPath_ = ChooseSettingsPath(ProgramPath());
  SeedRandom(GetTickCount());
  InitCommonControls();

  std::string watched, trusted;
  const bool watching = WatchedSource(arguments, watched);
  const bool trusting = !watching && TrustedModule(arguments, trusted);
  const std::string commandLine = watching   ? std::string()
                                  : trusting ? trusted
                                             : ModulePathOfCommandLine(arguments);
  const std::string watchedSource = watching ? watched : std::string();
  session_ = std::make_unique<ModuleSession>(host_.Services(), settingsPath_);
  session_->SetLanguage(SystemUiLanguage());

  FileService& files = *host_.Services().files;
  trust_ = std::make_unique<ModuleTrust>(
      host_.profile, files, settingsPath_, Sha256Hex,
      [this](const TrustQuestion& question) {
        return AskModuleTrust(host_.owners.mainWindow, question, session_->Language());
      },
      [&files](const std::string& path, std::string& origin) {
        return files.DownloadMark(path, origin);
      });
  trust_->TrustFolder(SamplesFolder(ProgramPath()));
  // The session makes the path absolute the same way when it loads it.
  if (trusting && !commandLine.empty()) trust_->TrustPath(files.AbsolutePath(commandLine));
  session_->SetTrustGate([this](ScriptEngine& engine) { trust_->Decide(engine); });
  watchdog_ = std::make_unique<RunWatchdog>(kRunLimit, AskToStopRun);
  session_->SetWatchdog(watchdog_.get());
  mainWindow_ = std::make_unique<MainWindow>(*session_, *trust_, host_, settingsPath_);
  if (!mainWindow_->Create(commandLine, watchedSource)) return 1;

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  session_->SetWatchdog(nullptr);
  AnswerOpenQuestion();
  watchdog_.reset();
  return static_cast<int>(message.wParam);
}

}  // namespace pellamy
