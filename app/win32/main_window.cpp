/*
 * Runs the host's user interface from a one-pixel window that receives the messages of the tray
 * icon, the menu, the watch timer and the build thread. Creating the window sets up the icon, the
 * settings callback and the character window, in that order; destroying it undoes this and ends
 * the message loop. Menu choices come back as commands that open a dialog or ask the session to
 * load a module, and a loaded module is then announced by a message that updates the icon, tip,
 * Size and Run value. With a watched source, the timer starts builds and a posted message brings
 * their end back to this thread.
 */
#include "app/win32/main_window.h"

#include <commdlg.h>
#include <shellapi.h>

#include <vector>

#include "app/desktop_start.h"
#include "app/host_rules.h"
#include "app/ui_texts.h"
#include "app/win32/host_dialogs.h"
#include "app/win32/module_icon.h"
#include "app/win32/resource.h"
#include "character/recent_modules.h"
#include "character/win32/window_messages.h"
#include "engine/script_engine.h"
#include "host/text.h"

namespace pellamy {
namespace {

constexpr wchar_t kClassName[] = L"PellamyMainClass";
constexpr wchar_t kWindowTitle[] = L"" PELLAMY_TEXT_WINDOW_TITLE;
constexpr UINT kTrayIconId = 101;
constexpr wchar_t kTipNoModule[] = L"" PELLAMY_TEXT_TIP_NO_MODULE;
// The recent-modules popup is the second item of the menu.
constexpr int kRecentPopupPosition = 1;
constexpr wchar_t kRecentNone[] = L"" PELLAMY_TEXT_RECENT_NONE;

// Pairs of label and pattern, each ended by a null. The last written null and the literal's own
// one make the double null that ends the list.
constexpr wchar_t kOpenFilter[] =
    L"" PELLAMY_TEXT_OPEN_FILTER_MODULES "\0" PELLAMY_TEXT_OPEN_PATTERN_MODULES
    "\0" PELLAMY_TEXT_OPEN_FILTER_ALL "\0" PELLAMY_TEXT_OPEN_PATTERN_ALL "\0";
constexpr wchar_t kOpenTitle[] = L"" PELLAMY_TEXT_OPEN_TITLE;
constexpr wchar_t kOpenDefaultExtension[] = L"" PELLAMY_TEXT_OPEN_EXTENSION;

// Live reload looks at the watched files this often; a change counts once
// they have stayed the same over one more look.
constexpr UINT_PTR kWatchTimerId = 1;
constexpr UINT kWatchPeriodMs = 250;
constexpr wchar_t kBuildFailedTitle[] = L"" PELLAMY_EN_BUILD_FAILED_TITLE;
// To the main window, from the build's thread: the watched source's build
// has ended.
constexpr UINT kMsgWatchBuilt = WM_APP + 1;

constexpr wchar_t kAboutModuleCaption[] = L"" PELLAMY_TEXT_ABOUT_MODULE_CAPTION;
constexpr wchar_t kUnknown[] = L"" PELLAMY_TEXT_UNKNOWN;

// The structure as its first version has it: the fields every system reads.
NOTIFYICONDATAW TrayIconData(HWND window, UINT flags) {
  NOTIFYICONDATAW data{};
  data.cbSize = NOTIFYICONDATAW_V1_SIZE;
  data.hWnd = window;
  data.uID = kTrayIconId;
  data.uFlags = flags;
  return data;
}

void SetTip(NOTIFYICONDATAW& data, const std::wstring& tip) {
  const size_t n = std::min(tip.size(), std::size(data.szTip) - 1);
  std::copy_n(tip.c_str(), n, data.szTip);
  data.szTip[n] = L'\0';
}

// The runtime's file times are whole seconds: two saves within one second
// of the same size would look alike. The file system's own are 100 ns.
lang::FileStamp WatchStamp(const std::string& path) {
  lang::FileStamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Utf8ToUtf16(path).c_str(), GetFileExInfoStandard, &data)) return stamp;
  stamp.exists = true;
  // The two halves make one 64-bit number: high 1 and low 0 is 4 GiB. The time below is joined the
  // same way.
  stamp.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.time =
      static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime);
  return stamp;
}

// Standard error, UTF-8, when the program was started with one (redirected,
// or a console's).
void WriteError(const std::string& text) {
  // Null means the program has no standard error, the other value that the call failed; in both
  // cases the text is dropped.
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Compile errors as plw build prints them.
void WriteErrorLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) WriteError(line + "\n");
}

}  // namespace

// Handed to CreateWindowExW as its parameter. It lives on Create's stack, which is enough because
// WM_CREATE is handled before that call returns; do not keep the pointers for later.
struct MainWindow::Creation {
  MainWindow* window;
  const std::string* commandLine;
};

MainWindow::MainWindow(ModuleSession& session, ModuleTrust& trust, Win32Host& host,
                       std::string settingsPath)
    : session_(session), trust_(trust), host_(host), settingsPath_(std::move(settingsPath)) {}

MainWindow::~MainWindow() = default;

bool MainWindow::Create(const std::string& commandLine, const std::string& watchedSource) {
  // Must come before the window is made: OnCreate runs inside CreateWindowExW and looks at reload_
  // to choose between the command line and the watched source.
  if (!watchedSource.empty()) {
    reload_ = std::make_unique<LiveReload>(session_, trust_, *host_.Services().files, watchedSource,
                                           WatchStamp);
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // The class menu becomes the window's menu, which ShowTrayMenu gets back with GetMenu.
  windowClass.lpszMenuName = MAKEINTRESOURCEW(IDM_TRAY);
  windowClass.lpszClassName = kClassName;
  RegisterClassW(&windowClass);

  Creation creation{this, &commandLine};
  // One pixel in the bottom right corner: on a 1920 x 1080 screen it is at 1919, 1079.
  // OnDisplayChange keeps it in that corner.
  HWND created = CreateWindowExW(
      0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, GetSystemMetrics(SM_CXSCREEN) - 1,
      GetSystemMetrics(SM_CYSCREEN) - 1, 1, 1, nullptr, nullptr, instance, &creation);
  return created != nullptr;
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DISPLAYCHANGE:
      OnDisplayChange(lParam);
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      // Without a watched source reload_ is null and nothing is polled.
      if (wParam == kWatchTimerId && reload_ && reload_->Watch().Poll()) BuildWatchedSource();
      return 0;
    case kMsgTrayIcon:
      OnTrayIcon(lParam);
      break;
    case kMsgModuleLoaded:
      OnModuleLoaded();
      break;
    case kMsgWatchBuilt:
      OnWatchBuilt();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT MainWindow::OnCreate(const Creation& creation) {
  // The owners and the settings path are filled in before the character window is made, since that
  // window takes the owners and may load a module at once.
  host_.owners.mainWindow = hwnd_;
  AddTrayIcon();
  host_.profile.settingsPath = settingsPath_;
  // Called with the key whose write failed; unsaved_ decides whether this failure is to be told.
  // The callback holds this window, so OnDestroy has to clear it.
  host_.profile.settingsWriteFailed = [this](const std::string& key) {
    if (unsaved_.Due(key)) TellUnsavedSettings();
  };
  characterWindow_ =
      std::make_unique<Win32CharacterWindow>(session_, hwnd_, host_.owners, host_.screen);
  // -1 makes CreateWindowExW fail, and so Create returns false. With a watched source the
  // character window gets an empty command line and stays without a module until the first build
  // is loaded.
  if (!reload_) return characterWindow_->Create(kWindowTitle, *creation.commandLine) ? 0 : -1;
  if (!characterWindow_->Create(kWindowTitle, std::string())) return -1;
  BuildWatchedSource();
  SetTimer(hwnd_, kWatchTimerId, kWatchPeriodMs, nullptr);
  return 0;
}

// A build refused (one under way, or an error box of the load with its
// message loop and the timer with it) is started by the next tick that sees
// the change.
void MainWindow::BuildWatchedSource() {
  // The callback runs on the build's thread, so it takes only the window handle and posts. The
  // result is picked up by OnWatchBuilt on the window's own thread, where the session can be used.
  HWND window = hwnd_;
  reload_->Build([window] { PostMessageW(window, kMsgWatchBuilt, 0, 0); });
}

void MainWindow::OnWatchBuilt() {
  std::vector<std::string> errors;
  // True means there is something to load; otherwise errors holds the lines to show and the
  // session is left as it is.
  if (reload_->Finish(errors)) {
    const LiveReload::Loaded loaded = reload_->Load();
    if (loaded.reload) WriteErrorLines({loaded.line});
    // Only the first good load after a failed one gets a notice, to answer the failure notice the
    // user saw; other reloads just write their line.
    if (loaded.afterFailure) {
      const bool japanese = session_.Language() == UiLanguage::Japanese;
      ShowTrayNotice(japanese ? L"" PELLAMY_JA_RELOADED_TITLE : L"" PELLAMY_EN_RELOADED_TITLE,
                     Utf8ToUtf16(reload_->Watch().Source()), NIIF_INFO);
    }
    return;
  }
  WriteErrorLines(errors);
  // The notice has room for the first error only; standard error gets them all.
  ShowTrayNotice(kBuildFailedTitle, errors.empty() ? std::wstring() : Utf8ToUtf16(errors.front()),
                 NIIF_ERROR);
}

// Once a run (UnsavedSettingsNotice says when), on standard error and in
// the notification area.
void MainWindow::TellUnsavedSettings() {
  const UnsavedSettingsTexts texts = UnsavedSettingsTextsFor(settingsPath_, session_.Language());
  WriteError(texts.line);
  ShowTrayNotice(Utf8ToUtf16(texts.title), Utf8ToUtf16(texts.text), NIIF_WARNING);
}

void MainWindow::ShowTrayNotice(const std::wstring& title, const std::wstring& text, DWORD icon) {
  NOTIFYICONDATAW data{};
  // The notice fields are not part of the first version of the structure, so this one needs the
  // larger size.
  data.cbSize = NOTIFYICONDATAW_V2_SIZE;
  data.hWnd = hwnd_;
  data.uID = kTrayIconId;
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = icon;
  // Both texts are cut to leave one place free, and data{} has already filled that place with the
  // closing null. In the 256 places of szInfo, a text of 300 characters keeps 255.
  const size_t titleLength = std::min(title.size(), std::size(data.szInfoTitle) - 1);
  std::copy_n(title.c_str(), titleLength, data.szInfoTitle);
  const size_t textLength = std::min(text.size(), std::size(data.szInfo) - 1);
  std::copy_n(text.c_str(), textLength, data.szInfo);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

// The module goes first, while the icon and the write-failure callback are still there, so that a
// setting that cannot be saved during unloading can still be told. The callback is cleared because
// host_ is not owned here and may outlive this window.
void MainWindow::OnDestroy() {
  if (reload_) KillTimer(hwnd_, kWatchTimerId);
  session_.UnloadModule();
  DeleteTrayIcon();
  host_.profile.settingsWriteFailed = nullptr;
  PostQuitMessage(0);
}

// When the session ends Windows may stop the process without destroying the window, so the module
// is unloaded and the icon removed here already.
void MainWindow::OnQueryEndSession() {
  session_.UnloadModule();
  DeleteTrayIcon();
}

void MainWindow::OnDisplayChange(LPARAM lParam) {
  // lParam has the new width in its low half and the height in its high half: 1280 x 1024 moves
  // the window to 1279, 1023.
  SetWindowPos(hwnd_, nullptr, LOWORD(lParam) - 1, HIWORD(lParam) - 1, 1, 1,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// ---- Notification-area icon ---------------------------------------------

void MainWindow::AddTrayIcon() {
  NOTIFYICONDATAW data = TrayIconData(hwnd_, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  data.uCallbackMessage = kMsgTrayIcon;
  data.hIcon = CreateProgramIcon(true);
  SetTip(data, kTipNoModule);
  Shell_NotifyIconW(NIM_ADD, &data);
  // The shell keeps its own copy of the icon, so the handle can go as soon as the call returns.
  if (data.hIcon != nullptr) DestroyIcon(data.hIcon);
}

void MainWindow::DeleteTrayIcon() {
  // The window and the id are enough to find the icon, so no field is flagged as valid.
  NOTIFYICONDATAW data = TrayIconData(hwnd_, 0);
  Shell_NotifyIconW(NIM_DELETE, &data);
}

// The icon and tip of the module that became current; a module that has
// gone again by now changes nothing.
void MainWindow::OnModuleLoaded() {
  ScriptEngine* engine = session_.CurrentEngine();
  if (engine == nullptr) return;
  // The Size is kept for each module, so the factor of the one before must not stay in use.
  DrawAtScale(KeptScale(*engine));
  NOTIFYICONDATAW data = TrayIconData(hwnd_, NIF_ICON | NIF_TIP);
  data.hIcon = CreateModuleIcon(*engine, true);
  // CreateModuleIcon gives null when the module has no icon of this size; the program's replaces
  // the icon of the module before.
  if (data.hIcon == nullptr) data.hIcon = CreateProgramIcon(true);
  SetTip(data, Cp932ToUtf16(TrayTipForModule(engine->Module().ModuleName())));
  Shell_NotifyIconW(NIM_MODIFY, &data);
  if (data.hIcon != nullptr) DestroyIcon(data.hIcon);
  // Changes the Run value only when there is one, so loading a module does not turn the start with
  // the desktop on.
  FollowCurrentModule(engine->ModulePath());
}

void MainWindow::OnTrayIcon(LPARAM mouseMessage) {
  switch (mouseMessage) {
    case WM_RBUTTONUP:
      ShowTrayMenu();
      break;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP: {
      // A left or middle click on the icon is passed on to the character, in the coordinates of
      // its client area. They may lie outside it: with the client area's corner at 800, 600, a
      // click at 1900, 1070 arrives as 1100, 470.
      HWND character = characterWindow_ ? characterWindow_->Hwnd() : nullptr;
      POINT cursor{};
      GetCursorPos(&cursor);
      ScreenToClient(character, &cursor);
      const WPARAM button = mouseMessage == WM_LBUTTONUP ? kButtonLeft : kButtonMiddle;
      PostMessageW(character, kMsgSystemClick, button, MAKELPARAM(cursor.x, cursor.y));
      break;
    }
    default:
      break;
  }
}

void MainWindow::ShowTrayMenu() {
  // A dialog owned by this window is open.
  if (!IsWindowEnabled(hwnd_)) return;
  // Without this the menu would stay open when the user clicks outside it.
  SetForegroundWindow(hwnd_);
  POINT cursor{};
  GetCursorPos(&cursor);
  // The popup is the first item of the window's menu, which is never seen as a bar itself.
  HMENU menu = GetSubMenu(GetMenu(hwnd_), 0);
  if (menu == nullptr) return;
  const UINT moduleItems = session_.CurrentEngine() != nullptr ? MF_ENABLED : MF_GRAYED;
  EnableMenuItem(menu, IDM_ABOUT_MODULE, MF_BYCOMMAND | moduleItems);
  EnableMenuItem(menu, IDM_SETTING, MF_BYCOMMAND | moduleItems);
  FillRecentModules(GetSubMenu(menu, kRecentPopupPosition));
  // Returns when the menu is closed. The chosen item is not returned but arrives as WM_COMMAND and
  // goes through OnCommand.
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, hwnd_, nullptr);
  // Lets the menu close properly the next time the user clicks elsewhere.
  PostMessageW(hwnd_, WM_NULL, 0, 0);
}

void MainWindow::FillRecentModules(HMENU recent) {
  if (recent == nullptr) return;
  // The items below move up after each deletion, so position 0 is deleted until the call fails on
  // the empty menu.
  while (DeleteMenu(recent, 0, MF_BYPOSITION)) {
  }
  const RecentModuleList list = ReadRecentModules(host_.profile, settingsPath_);
  if (list.empty()) {
    // This id is also that of the first recent module, 3001, but a grayed item sends no command
    // and the two are not in the menu together.
    AppendMenuW(recent, MF_STRING | MF_GRAYED, IDM_RECENT_NONE, kRecentNone);
    return;
  }
  // Counts from 1, both in the item's text and in its id: the second module is command 3002.
  UINT entry = 0;
  for (const RecentModule& module : list) {
    ++entry;
    const std::wstring text = Cp932ToUtf16(RecentModuleItemText(entry, module.name));
    AppendMenuW(recent, MF_STRING, IDM_RECENT_BASE + entry, text.c_str());
  }
}

// The module pixels' factor for a Size: the chosen one or the monitor's.
void MainWindow::DrawAtScale(int32_t scale) {
  // The character is drawn again only when ChooseFactor says so.
  if (characterWindow_ && characterWindow_->ChooseFactor(FactorOfScale(scale, 0)))
    RedrawCharacter(session_);
}

// ---- Commands -----------------------------------------------------------

void MainWindow::OnCommand(UINT id) {
  switch (id) {
    case IDM_CHANGE_MODULE:
      ChangeModule();
      return;
    case IDM_SETTING:
      ShowSettingDialog(hwnd_, session_, [this](int32_t scale) { DrawAtScale(scale); });
      return;
    case IDM_ABOUT_MODULE:
      ShowAboutModule();
      return;
    case IDM_ABOUT:
      ShowAboutDialog(hwnd_, AboutContents{});
      return;
    case IDM_EXIT:
      DestroyWindow(hwnd_);
      return;
    default:
      // The fixed commands have been handled above, so what is left is taken as a recent module:
      // 3002 gives index 2. LoadRecentModule ignores an index past the end of the list.
      if (id > IDM_RECENT_BASE) LoadRecentModule(id - IDM_RECENT_BASE);
      return;
  }
}

void MainWindow::LoadRecentModule(UINT index) {
  // The list is read again, not kept from the menu, so the index has to be checked against what is
  // there now. It counts from 1, the list from 0.
  const RecentModuleList list = ReadRecentModules(host_.profile, settingsPath_);
  if (index == 0 || index > list.size()) return;
  session_.LoadModule(list[index - 1].path);
}

// The file dialog starts where the current module is, with its name.
void MainWindow::ChangeModule() {
  // Receives the chosen path as well as giving the first name, so it has the full MAX_PATH places
  // and starts as nulls.
  std::vector<wchar_t> file(MAX_PATH, L'\0');
  std::wstring folder;
  if (const ScriptEngine* engine = session_.CurrentEngine()) {
    const std::wstring path = Utf8ToUtf16(engine->ModulePath());
    const size_t slash = path.find_last_of(L"\\/");
    const size_t nameStart =
        slash == std::wstring::npos ? (path.size() > 1 && path[1] == L':' ? 2 : 0) : slash + 1;
    folder = path.substr(0, nameStart);
    // Cut to 259 characters, so that the last of the 260 places stays the closing null.
    const std::wstring name = path.substr(nameStart).substr(0, MAX_PATH - 1);
    std::copy(name.begin(), name.end(), file.begin());
  }
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = hwnd_;
  dialog.lpstrFilter = kOpenFilter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = kOpenTitle;
  dialog.lpstrDefExt = kOpenDefaultExtension;
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  // False also when the user cancels; the current module then stays.
  if (!GetOpenFileNameW(&dialog)) return;
  session_.LoadModule(Utf16ToUtf8(file.data()));
}

// What the user decided for the module file, in the host's language.
AboutContents::Trust MainWindow::TrustRow(const std::string& modulePath) {
  const bool japanese = session_.Language() == UiLanguage::Japanese;
  AboutContents::Trust row;
  switch (trust_.Kept(modulePath)) {
    case KeptTrust::Allowed:
      row.state =
          japanese ? L"" PELLAMY_JA_TRUST_STATE_ALLOWED : L"" PELLAMY_EN_TRUST_STATE_ALLOWED;
      break;
    case KeptTrust::Denied:
      row.state = japanese ? L"" PELLAMY_JA_TRUST_STATE_DENIED : L"" PELLAMY_EN_TRUST_STATE_DENIED;
      break;
    case KeptTrust::None:
      // Nothing is kept: the empty state and the null forget make the dialog disable its button.
      return row;
  }
  // Takes a copy of the path, so it still names the same file if another module becomes current
  // while the dialog is open.
  row.forget = [this, modulePath] { trust_.Forget(modulePath); };
  return row;
}

void MainWindow::ShowAboutModule() {
  AboutContents contents;
  contents.caption = kAboutModuleCaption;
  const ScriptEngine* engine = session_.CurrentEngine();
  if (engine != nullptr) {
    contents.icon = CreateModuleIcon(*engine, false);
    contents.name = Cp932ToUtf16(engine->Module().ModuleName());
    contents.version = Cp932ToUtf16(engine->Module().ModuleVersionText());
    contents.credit = Cp932ToUtf16(engine->Module().ModuleCreditText());
    contents.comment = Cp932ToUtf16(engine->Module().ModuleComment());
    contents.trust = TrustRow(engine->ModulePath());
  } else {
    // Trust stays unset here, so the dialog shows neither the decision nor the button.
    contents.name = contents.version = contents.credit = contents.comment = kUnknown;
  }
  // Without an icon of the module the dialog keeps the program's.
  ShowAboutDialog(hwnd_, contents);
  // The dialog is modal, so it no longer uses the icon by now.
  if (contents.icon != nullptr) DestroyIcon(contents.icon);
}

}  // namespace pellamy
