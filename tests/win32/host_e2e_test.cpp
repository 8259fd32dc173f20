// pellamy.exe end to end on a (virtual) display: a module built here, a
// target window of our own, and the program's windows checked through the
// window API the way a user's desktop sees them.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui_texts.h"
#include "module/module_writer.h"
#include "tests/win32/host_driver.h"
#include "tools/plw/compiler/compiler.h"

namespace pellamy::e2e {
namespace {

// ---- The fixture module -------------------------------------------------

constexpr int kImageSize = 48;
constexpr uint32_t kBodyColor = 0xDC3C32;  // 0xRRGGBB
constexpr uint32_t kEyeColor = 0x281E1E;
constexpr uint32_t kWaveColor = 0x2850DC;
constexpr uint32_t kKeyColor = 0xFF00FF;

// The character sits above the target's top right corner.
constexpr int kOffsetX = -60;
constexpr int kOffsetY = -40;
constexpr char kModuleName[] = "E2E Character";

// The two pictures: a round body with eyes and a stalk, and a notched
// square shown after a click. nullopt where the picture is transparent.
std::optional<uint32_t> BodyPixel(int x, int y) {
  const int dx = x - 24, dy = y - 27;
  const bool body = dx * dx + dy * dy <= 18 * 18;
  const bool stalk = x >= 22 && x < 27 && y >= 2 && y < 10;
  if (!body && !stalk) return std::nullopt;
  const bool eye = y >= 20 && y < 26 && ((x >= 16 && x < 20) || (x >= 29 && x < 33));
  return eye ? kEyeColor : kBodyColor;
}

std::optional<uint32_t> WavePixel(int x, int y) {
  const bool square = x >= 6 && x < 42 && y >= 6 && y < 42;
  const bool notch = x >= 18 && x < 30 && y >= 6 && y < 16;
  if (!square || notch) return std::nullopt;
  return kWaveColor;
}

using PixelFn = std::optional<uint32_t> (*)(int, int);

std::vector<Run> RunsOf(PixelFn pixel) {
  std::vector<Run> runs;
  for (int y = 0; y < kImageSize; ++y) {
    int start = -1;
    for (int x = 0; x <= kImageSize; ++x) {
      const bool opaque = x < kImageSize && pixel(x, y).has_value();
      if (opaque && start < 0) start = x;
      if (!opaque && start >= 0) {
        runs.push_back(Run{y, start, x});
        start = -1;
      }
    }
  }
  return runs;
}

// A 24-bit bitmap file of the picture, transparent pixels in the key colour.
std::vector<uint8_t> BitmapFile(PixelFn pixel) {
  const size_t stride = (kImageSize * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> file(54 + stride * kImageSize, 0);
  auto put32 = [&file](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, kImageSize);
  put32(22, kImageSize);
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < kImageSize; ++y) {
    uint8_t* row = &file[54 + static_cast<size_t>(kImageSize - 1 - y) * stride];
    for (int x = 0; x < kImageSize; ++x) {
      const uint32_t c = pixel(x, y).value_or(kKeyColor);
      row[3 * x] = static_cast<uint8_t>(c);
      row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  return file;
}

constexpr char kModuleSource[] = R"(
module "E2E Character"
credit "Pellamy tests"
version "1.0"
comment "Drawn by the host test"
image 1 "body.bmp" key #FF00FF
image 2 "wave.bmp" key #FF00FF

var clicks: int

event OnLoad(ref keep: int) {
  SetAnchor(1)
  SetCharacterBounds(-60, -40, 48, 48)
  AddPlacement(1, 0, 0)
}

event OnClick(button: int, x: int, y: int) {
  var width, height: int
  clicks += 1
  GetTargetSize(width, height)
  WriteSettingInt("TargetWidth", width)
  WriteSettingInt("TargetHeight", height)
  WriteSettingInt("ClickButton", button)
  WriteSettingInt("ClickX", x)
  WriteSettingInt("ClickY", y)
  WriteSettingInt("Clicks", clicks)       // last: the test waits for it
  SetPlacement(0, 2, 0, 0)
}
)";

// A module whose clicks open a script's input dialog (left) and popup
// menu (right), and note the answers in the settings file.
constexpr char kDialogModuleSource[] = R"(
module "E2E Dialogs"
image 1 "body.bmp" key #FF00FF

menu 5 {
  item 31 "&First"
  item 32 "&Second"
}

event OnLoad(ref keep: int) {
  SetCharacterBounds(-60, -40, 48, 48)
  SetAnchor(1)
  AddPlacement(1, 0, 0)
}

event OnClick(button: int, x: int, y: int) {
  if button == 0 {
    var text: string = "初期値"
    var answer: int = QueryInputText("名前を入力してください:", 0, text)
    WriteSettingString("Text", text)
    WriteSettingInt("Answer", answer)
  } else {
    ShowPopupMenu(5)
  }
}

event OnMenuItemSelected(menu: int, command: int) {
  WriteSettingInt("Command", command)
  WriteSettingInt("Menu", menu)
}
)";

// A module whose click never ends, and whose settings must survive its stop.
constexpr char kLoopModuleSource[] = R"(
module "E2E Loop"
image 1 "body.bmp" key #FF00FF

var spins: int

event OnLoad(ref keep: int) {
  SetCharacterBounds(-60, -40, 48, 48)
  SetAnchor(1)
  AddPlacement(1, 0, 0)
  WriteSettingInt("Loaded", 1)
}

event OnClick(button: int, x: int, y: int) {
  WriteSettingInt("Clicked", 1)
  loop { spins += 1 }
}

event OnUnload() {
  WriteSettingInt("Unloaded", spins > 0)
}
)";

// A wide text in the system's ANSI code page (for messages) or in another.
std::string Narrow(const std::wstring& wide, UINT codePage = CP_ACP) {
  const int n = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

// A path as the core names files.
std::string Utf8(const std::wstring& wide) { return Narrow(wide, CP_UTF8); }

std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
  return wide;
}

std::wstring CurrentFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  return folder;
}

// ---- The fixture ---------------------------------------------------------

constexpr int kTargetX = 200, kTargetY = 150, kTargetWidth = 400, kTargetHeight = 300;
// How long the character may take to reach its place (a first start of
// the program under a busy machine is the slow case).
constexpr DWORD kAppearMs = 10000;

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = CurrentFolder() + L"\\host_e2e";
    CreateDirectoryW(work_.c_str(), nullptr);
    exe_ = work_ + L"\\pellamy.exe";
    ini_ = work_ + L"\\pellamy.ini";
    module_ = work_ + L"\\e2e.plw";
    damaged_ = work_ + L"\\damaged.plw";
    dialogModule_ = work_ + L"\\dialogs.plw";
    loopModule_ = work_ + L"\\loop.plw";
    prepared_ = CopyFileW(WindowsPath(PELLAMY_EXE).c_str(), exe_.c_str(), FALSE) &&
                WriteFileBytes(work_ + L"\\body.bmp", BitmapFile(BodyPixel)) &&
                WriteFileBytes(work_ + L"\\wave.bmp", BitmapFile(WavePixel)) && BuildModule() &&
                WriteFileBytes(damaged_, std::vector<uint8_t>(300, 0x5A));
  }

  static bool BuildModule() {
    return BuildModule(kModuleSource, module_) && BuildModule(kDialogModuleSource, dialogModule_) &&
           BuildModule(kLoopModuleSource, loopModule_);
  }

  static bool BuildModule(const char* source, const std::wstring& path) {
    ModuleWriter writer;
    lang::Diagnostics diagnostics("e2e.pel");
    if (!lang::CompileSource(source, Utf8(work_), writer, diagnostics)) {
      for (const lang::Diagnostic& d : diagnostics.Errors())
        std::fprintf(stderr, "%s\n", lang::Diagnostics::Format(d).c_str());
      return false;
    }
    return WriteFileBytes(path, writer.Build());
  }

  void SetUp() override {
    // Wine draws on the X display named by DISPLAY; without one no window of
    // the program or of the test can be made.
    wchar_t display[64];
    ASSERT_NE(GetEnvironmentVariableW(L"DISPLAY", display, 64), 0u)
        << "these tests need an X display with a window manager, and DISPLAY is not set: "
           "scripts/test.sh starts one (Xvfb and openbox); by hand, start Xvfb :99 and "
           "DISPLAY=:99 openbox, then run ctest with DISPLAY=:99";
    ASSERT_TRUE(prepared_) << "the fixture files could not be made in " << Narrow(work_);
    DeleteFileW(ini_.c_str());
    target_ = std::make_unique<TargetWindow>(kTargetX, kTargetY, kTargetWidth, kTargetHeight);
  }

  void TearDown() override {
    host_.Kill();
    target_.reset();
  }

  void StartHost(const std::wstring& arguments) { ASSERT_TRUE(host_.Start(exe_, arguments)); }

  // Where the character belongs on the target as it is now.
  RECT ExpectedPlace(int correctionX = 0, int correctionY = 0) const {
    const RECT t = target_->Rect();
    const int x = t.right + kOffsetX + correctionX;
    const int y = t.top + kOffsetY + correctionY;
    return RECT{x, y, x + kImageSize, y + kImageSize};
  }

  // Waits, keeping our target in the foreground, until the character window
  // is visible at that place.
  bool CharacterAt(const RECT& place, DWORD timeoutMs = kAppearMs) {
    return WaitFor(
        [&] {
          HWND character = host_.CharacterWindow();
          RECT r{};
          return character != nullptr && IsWindowVisible(character) &&
                 GetWindowRect(character, &r) && EqualRect(&r, &place);
        },
        timeoutMs, [this] { target_->KeepForeground(); });
  }

  // Where the character is, and which window has the foreground.
  std::string CharacterRectText() const {
    RECT r{};
    GetWindowRect(host_.CharacterWindow(), &r);
    wchar_t foreground[64] = L"";
    GetClassNameW(GetForegroundWindow(), foreground, 64);
    char text[192];
    std::snprintf(text, sizeof(text),
                  "character (%ld,%ld)-(%ld,%ld) visible %d; foreground class %s", r.left, r.top,
                  r.right, r.bottom, IsWindowVisible(host_.CharacterWindow()),
                  Narrow(foreground).c_str());
    return text;
  }

  bool CharacterRegionIs(PixelFn picture, DWORD timeoutMs = 3000) {
    HRGN expected = RegionFromRuns(RunsOf(picture));
    const bool same = WaitFor(
        [&] {
          HRGN actual = WindowRegion(host_.CharacterWindow());
          const bool equal = SameRegion(actual, expected);
          if (actual != nullptr) DeleteObject(actual);
          return equal;
        },
        timeoutMs);
    DeleteObject(expected);
    return same;
  }

  int ModuleSettingInt(const wchar_t* key, const wchar_t* module = L"E2E Character") {
    return static_cast<int>(GetPrivateProfileIntW(module, key, -9999, ini_.c_str()));
  }

  // The settings file's bytes: its texts are cp932 whatever the system.
  std::string SettingsFileBytes() const { return ReadFileBytes(ini_); }

  // Exit from the notification-area menu; the program ends with code 0.
  void ExitHost() {
    HWND main = host_.MainWindow();
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_COMMAND, 40005, 0);
    DWORD code = 1;
    ASSERT_TRUE(host_.WaitForExit(10000, code)) << "pellamy.exe did not end after Exit";
    EXPECT_EQ(code, 0u);
  }

  static inline std::wstring work_, exe_, ini_, module_, damaged_, dialogModule_, loopModule_;
  static inline bool prepared_ = false;
  std::unique_ptr<TargetWindow> target_;
  HostProcess host_;
};

TEST_F(HostTest, CharacterAppearsOnTheTargetsEdgeWithThePicturesOutline) {
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  EXPECT_TRUE(CharacterRegionIs(BodyPixel))
      << DescribeRegion(WindowRegion(host_.CharacterWindow()));
  // Topmost, shown without taking the foreground.
  EXPECT_TRUE(GetWindowLongW(host_.CharacterWindow(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetForegroundWindow(), target_->Hwnd());
}

TEST_F(HostTest, CharacterFollowsTheMovingTargetAndHidesWithIt) {
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  for (auto [x, y] : {std::array{260, 210}, std::array{120, 330}, std::array{400, 100}}) {
    target_->MoveTo(x, y);
    EXPECT_TRUE(CharacterAt(ExpectedPlace()))
        << "target at " << x << "," << y << ": " << CharacterRectText();
  }
  // Hidden, the target stays the foreground window (else the desktop
  // would activate some other window, Wine's tray window here, and the
  // character would move there).
  target_->Hide();
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(host_.CharacterWindow()); }, 5000,
                      [this] { target_->KeepForeground(); }))
      << CharacterRectText();
  target_->Show();
  EXPECT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
}

// A target on a monitor left of the primary one has negative coordinates.
// Wine here shows the X screen as one monitor whatever the X server says
// of its monitors, so the target goes past the screen's left edge instead
// (the window manager keeps its caption below the top edge): the character
// follows it there, and a click on it reaches the module in the
// character's own coordinates.
TEST_F(HostTest, CharacterFollowsATargetAtNegativeCoordinates) {
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  for (auto [x, y] : {std::array{-200, 200}, std::array{-700, 150}, std::array{-420, 60}}) {
    target_->MoveTo(x, y);
    ASSERT_TRUE(WaitFor([&] { return target_->Rect().left == x && target_->Rect().top == y; }))
        << "the target did not go to " << x << "," << y;
    EXPECT_TRUE(CharacterAt(ExpectedPlace()))
        << "target at " << x << "," << y << ": " << CharacterRectText();
  }
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(24, 30));
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONUP, 0, MAKELPARAM(24, 30));
  EXPECT_TRUE(WaitFor([&] { return ModuleSettingInt(L"Clicks") == 1; }));
  EXPECT_EQ(ModuleSettingInt(L"ClickX"), 24);
  EXPECT_EQ(ModuleSettingInt(L"ClickY"), 30);
}

TEST_F(HostTest, ClickRunsOnClickWithTheClientPosition) {
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(24, 30));
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONUP, 0, MAKELPARAM(24, 30));
  // OnClick shows the other picture and notes the click in the settings file.
  EXPECT_TRUE(CharacterRegionIs(WavePixel))
      << DescribeRegion(WindowRegion(host_.CharacterWindow()));
  EXPECT_EQ(ModuleSettingInt(L"Clicks"), 1);
  EXPECT_EQ(ModuleSettingInt(L"ClickButton"), 0);
  EXPECT_EQ(ModuleSettingInt(L"ClickX"), 24);
  EXPECT_EQ(ModuleSettingInt(L"ClickY"), 30);
  PostMessageW(host_.CharacterWindow(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6));
  EXPECT_TRUE(WaitFor([&] { return ModuleSettingInt(L"Clicks") == 2; }));
  EXPECT_EQ(ModuleSettingInt(L"ClickButton"), 2);
}

// The Setting dialog previews the correction on the character, which sits
// on the dialog while it is the foreground window; OK keeps it, and Exit
// writes it and the recent list to the settings file.
TEST_F(HostTest, SettingDialogAndExitWriteTheCorrectionAndRecentList) {
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  HWND main = host_.MainWindow();
  ASSERT_NE(main, nullptr);
  PostMessageW(main, WM_COMMAND, 40002, 0);
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] { return (dialog = host_.DialogOwnedBy(main)) != nullptr && IsWindowVisible(dialog); }));
  wchar_t caption[64] = {};
  GetWindowTextW(dialog, caption, 64);
  const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  EXPECT_STREQ(caption, japanese ? L"設定" : L"Setting");
  EXPECT_FALSE(IsWindowEnabled(main));

  SendMessageW(GetDlgItem(dialog, 1008), UDM_SETPOS, 0, MAKELPARAM(7, 0));
  SendMessageW(GetDlgItem(dialog, 1009), UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(-3), 0));
  // The preview puts the character on the dialog's edge, corrected.
  auto onDialog = [&] {
    RECT d{}, c{};
    GetWindowRect(dialog, &d);
    GetWindowRect(host_.CharacterWindow(), &c);
    return c.left == d.right + kOffsetX + 7 && c.top == d.top + kOffsetY - 3;
  };
  EXPECT_TRUE(WaitFor(onDialog)) << CharacterRectText();
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
  ASSERT_TRUE(CharacterAt(ExpectedPlace(7, -3))) << CharacterRectText();

  ExitHost();
  EXPECT_EQ(ModuleSettingInt(L"FieldRevisionX"), 7);
  EXPECT_EQ(ModuleSettingInt(L"FieldRevisionY"), -3);
  EXPECT_EQ(ReadIniString(ini_, L"RecentModule", L"Max"), L"4");
  EXPECT_EQ(ReadIniString(ini_, L"RecentModule", L"N1"), L"E2E Character");
  EXPECT_EQ(ReadIniString(ini_, L"RecentModule", L"P1"), module_);
}

// The user's Run value, as Windows reads it when the user logs on.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring RunValue() {
  wchar_t data[1024] = {};
  DWORD size = sizeof(data) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Pellamy", RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return L"(none)";
  }
  return data;
}

void DeleteRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Pellamy"); }

// "Start with the desktop" in the Setting dialog: ticked, OK writes the Run
// value that starts pellamy.exe with the current module; loading another
// module makes the value follow; a value removed by hand shows as a clear
// box (and OK leaves it removed); cleared, OK removes it.
TEST_F(HostTest, StartWithTheDesktopWritesTheRunValueAndFollowsTheModule) {
  DeleteRunValue();
  WritePrivateProfileStringW(L"RecentModule", L"Max", L"4", ini_.c_str());
  WritePrivateProfileStringW(L"RecentModule", L"N1", L"E2E Loop", ini_.c_str());
  WritePrivateProfileStringW(L"RecentModule", L"P1", loopModule_.c_str(), ini_.c_str());
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  HWND main = host_.MainWindow();
  ASSERT_NE(main, nullptr);
  // Opens the dialog, reads its box, clicks it when asked, and ends with OK.
  auto settingDialog = [&](bool click) {
    PostMessageW(main, WM_COMMAND, 40002, 0);
    HWND dialog = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      return (dialog = host_.DialogOwnedBy(main)) != nullptr && IsWindowVisible(dialog);
    }));
    if (dialog == nullptr) return false;
    HWND box = GetDlgItem(dialog, 1015);
    const bool ticked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (click) SendMessageW(box, BM_CLICK, 0, 0);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
    return ticked;
  };
  const std::wstring program = L"\"" + exe_ + L"\" ";

  EXPECT_FALSE(settingDialog(true)) << "the box was ticked with no Run value";
  EXPECT_EQ(RunValue(), program + L"\"" + module_ + L"\"");

  // The recent list's second entry is the other module now.
  PostMessageW(main, WM_COMMAND, 3002, 0);
  EXPECT_TRUE(WaitFor([&] { return RunValue() == program + L"\"" + loopModule_ + L"\""; }))
      << Narrow(RunValue());

  DeleteRunValue();
  EXPECT_FALSE(settingDialog(false)) << "the box shows a Run value that was removed";
  EXPECT_EQ(RunValue(), L"(none)");
  EXPECT_FALSE(settingDialog(true));
  EXPECT_EQ(RunValue(), program + L"\"" + loopModule_ + L"\"");
  EXPECT_TRUE(settingDialog(true)) << "the box does not show the Run value";
  EXPECT_EQ(RunValue(), L"(none)");
  ExitHost();
  DeleteRunValue();
}

// The Setting dialog's Size: 2x draws the character twice as large at once,
// still on the target's edge, and is kept for the module, so a restart
// draws it so again; Automatic puts back the screen's own size.
TEST_F(HostTest, SizeSettingDrawsTheCharacterAtItsFactorAndARestartKeepsIt) {
  constexpr int kChosen = 2;
  const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  // Chooses a Size (its index in the list, Automatic first) and ends with OK.
  auto chooseSize = [&](int index) {
    HWND main = host_.MainWindow();
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_COMMAND, 40002, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      return (dialog = host_.DialogOwnedBy(main)) != nullptr && IsWindowVisible(dialog);
    }));
    HWND size = GetDlgItem(dialog, 1016);
    ASSERT_EQ(SendMessageW(size, CB_GETCOUNT, 0, 0), 4);
    wchar_t text[16] = {};
    SendMessageW(size, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, japanese ? L"2倍" : L"2×");
    SendMessageW(size, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
  };
  auto enlargedPlace = [&] {
    const RECT t = target_->Rect();
    const int x = t.right + kChosen * kOffsetX, y = t.top + kChosen * kOffsetY;
    return RECT{x, y, x + kChosen * kImageSize, y + kChosen * kImageSize};
  };
  auto regionIsEnlarged = [&] {
    std::vector<e2e::Run> runs;
    for (const e2e::Run& r : RunsOf(BodyPixel)) {
      for (int dy = 0; dy < kChosen; ++dy)
        runs.push_back(e2e::Run{r.y * kChosen + dy, r.x0 * kChosen, r.x1 * kChosen});
    }
    HRGN expected = RegionFromRuns(runs);
    HRGN actual = WindowRegion(host_.CharacterWindow());
    const bool same = SameRegion(actual, expected);
    if (actual != nullptr) DeleteObject(actual);
    DeleteObject(expected);
    return same;
  };

  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  chooseSize(kChosen);
  EXPECT_TRUE(CharacterAt(enlargedPlace())) << CharacterRectText();
  EXPECT_TRUE(regionIsEnlarged()) << DescribeRegion(WindowRegion(host_.CharacterWindow()));
  EXPECT_EQ(ModuleSettingInt(L"Scale"), kChosen);
  ExitHost();

  StartHost(module_);
  EXPECT_TRUE(CharacterAt(enlargedPlace())) << CharacterRectText();
  EXPECT_TRUE(regionIsEnlarged()) << DescribeRegion(WindowRegion(host_.CharacterWindow()));
  chooseSize(0);
  EXPECT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  EXPECT_TRUE(CharacterRegionIs(BodyPixel))
      << DescribeRegion(WindowRegion(host_.CharacterWindow()));
  EXPECT_EQ(ModuleSettingInt(L"Scale"), 0);
  ExitHost();
}

// A damaged module chosen from the recent list is reported in the error box
// and the module that was current stays.
TEST_F(HostTest, DamagedModuleShowsTheErrorBoxAndThePreviousModuleStays) {
  WritePrivateProfileStringW(L"RecentModule", L"Max", L"4", ini_.c_str());
  WritePrivateProfileStringW(L"RecentModule", L"N1", L"Damaged", ini_.c_str());
  WritePrivateProfileStringW(L"RecentModule", L"P1", damaged_.c_str(), ini_.c_str());
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  // Loading made the current module entry 1, so the damaged one is entry 2.
  EXPECT_EQ(ReadIniString(ini_, L"RecentModule", L"P2"), damaged_);
  PostMessageW(host_.MainWindow(), WM_COMMAND, 3002, 0);

  // The box speaks the user's language.
  const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    return (box = host_.FindWindowOf(L"#32770", japanese ? L"エラー" : L"Error")) != nullptr;
  }));
  wchar_t text[256] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 256);
  EXPECT_STREQ(
      text, japanese
                ? L"Ｐｅｌｌａｍｙモジュールファイルではありません。\n（モジュールのロード失敗。）"
                : L"This is not a Pellamy module file.\n(Loading the module failed.)");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));

  // Still the same character, and its clicks still run.
  EXPECT_TRUE(IsWindowVisible(host_.CharacterWindow()));
  EXPECT_TRUE(CharacterRegionIs(BodyPixel));
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  EXPECT_TRUE(WaitFor([&] { return ModuleSettingInt(L"Clicks") == 1; }));
  ExitHost();
  EXPECT_EQ(ReadIniString(ini_, L"RecentModule", L"N1"), L"E2E Character");
  EXPECT_EQ(ReadIniString(ini_, L"RecentModule", L"P2"), damaged_);
}

// A script's input dialog shows its Japanese prompt and text on a system of
// any language and hands back what the user typed as cp932; its popup menu
// reports the choice as OnMenuItemSelected.
TEST_F(HostTest, ScriptInputDialogAndPopupMenuReachTheUser) {
  StartHost(dialogModule_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  HWND main = host_.MainWindow();
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(24, 30));
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] { return (dialog = host_.DialogOwnedBy(main)) != nullptr && IsWindowVisible(dialog); }));
  wchar_t caption[64] = {}, prompt[128] = {}, text[128] = {};
  GetWindowTextW(dialog, caption, 64);
  GetDlgItemTextW(dialog, 1004, prompt, 128);
  GetDlgItemTextW(dialog, 1005, text, 128);
  const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  EXPECT_STREQ(caption, japanese ? L"入力" : L"Input");
  EXPECT_STREQ(prompt, L"名前を入力してください:");
  EXPECT_STREQ(text, L"初期値");
  EXPECT_EQ(SendDlgItemMessageW(dialog, 1005, EM_GETLIMITTEXT, 0, 0), 255);
  SetDlgItemTextW(dialog, 1005, L"ソフト");
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return ModuleSettingInt(L"Answer", L"E2E Dialogs") == IDOK; }));
  // ソフト in cp932, the first trail byte a backslash.
  EXPECT_NE(SettingsFileBytes().find("Text=\x83\x5C\x83\x74\x83\x67"), std::string::npos);

  PostMessageW(host_.CharacterWindow(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(24, 30));
  ASSERT_TRUE(WaitFor([&] {
    HWND menu = host_.FindWindowOf(L"#32768");
    return menu != nullptr && IsWindowVisible(menu);
  }));
  // The menu's own loop reads the keys: the first item, chosen.
  PostMessageW(host_.CharacterWindow(), WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(host_.CharacterWindow(), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(WaitFor([&] { return ModuleSettingInt(L"Menu", L"E2E Dialogs") == 5; }));
  EXPECT_EQ(ModuleSettingInt(L"Command", L"E2E Dialogs"), 31);
}

// An endless loop in OnClick: after a few seconds a box from the watchdog's
// thread names the module; Yes stops the run, which is reported in the
// error box, the module stays, and Exit writes its settings as usual.
// A script's input dialog opens centred on the mouse, inside the work area
// of the monitor under it (Wine's full-screen client area reaches below
// the screen's bottom edge: it is no limit).
TEST_F(HostTest, TheInputDialogOpensAtTheMouseInsideTheWorkArea) {
  StartHost(dialogModule_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  HWND main = host_.MainWindow();
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const POINT middle{(work.left + work.right) / 2, (work.top + work.bottom) / 2};
  for (const POINT at :
       {middle, POINT{work.right - 2, work.bottom - 2}, POINT{work.left + 1, work.top + 1}}) {
    ASSERT_TRUE(SetCursorPos(at.x, at.y));
    POINT cursor{};
    ASSERT_TRUE(
        WaitFor([&] { return GetCursorPos(&cursor) && cursor.x == at.x && cursor.y == at.y; }));
    PostMessageW(host_.CharacterWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(24, 30));
    PostMessageW(host_.CharacterWindow(), WM_LBUTTONUP, 0, MAKELPARAM(24, 30));
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      return (dialog = host_.DialogOwnedBy(main)) != nullptr && IsWindowVisible(dialog);
    }));
    // Placed before it is shown.
    RECT r{};
    ASSERT_TRUE(GetWindowRect(dialog, &r));
    const std::string where = std::to_string(r.left) + "," + std::to_string(r.top) + "-" +
                              std::to_string(r.right) + "," + std::to_string(r.bottom) +
                              " for the mouse at " + std::to_string(at.x) + "," +
                              std::to_string(at.y);
    EXPECT_TRUE(r.left >= work.left && r.top >= work.top && r.right <= work.right &&
                r.bottom <= work.bottom)
        << where;
    if (at.x == middle.x && at.y == middle.y) {
      EXPECT_LE(std::abs((r.left + r.right) / 2 - at.x), 1) << where;
      EXPECT_LE(std::abs((r.top + r.bottom) / 2 - at.y), 1) << where;
    }
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
    ASSERT_TRUE(WaitFor([&] { return ModuleSettingInt(L"Answer", L"E2E Dialogs") == IDCANCEL; }));
  }
}

TEST_F(HostTest, TheWatchdogStopsAnEndlessRunAndTheSettingsSurvive) {
  WritePrivateProfileStringW(L"User", L"Kept", L"1", ini_.c_str());
  StartHost(loopModule_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(24, 30));
  HWND question = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] { return (question = host_.FindWindowOf(L"#32770", L"Pellamy")) != nullptr; }, 20000));
  wchar_t text[256] = {};
  GetDlgItemTextW(question, 0xFFFF, text, 256);
  EXPECT_NE(std::wstring(text).find(L"「E2E Loop」"), std::wstring::npos) << Narrow(text);
  EXPECT_EQ(ModuleSettingInt(L"Clicked", L"E2E Loop"), 1);
  PostMessageW(question, WM_COMMAND, IDYES, 0);

  const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    return (box = host_.FindWindowOf(L"#32770", japanese ? L"エラー" : L"Error")) != nullptr;
  }));
  GetDlgItemTextW(box, 0xFFFF, text, 256);
  EXPECT_STREQ(text, japanese ? L"スクリプトの実行が長すぎるため中止しました。\n（OnClick）"
                              : L"The script ran too long and was stopped.\n(OnClick)");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
  EXPECT_TRUE(IsWindowVisible(host_.CharacterWindow()));

  ExitHost();
  EXPECT_EQ(ModuleSettingInt(L"Loaded", L"E2E Loop"), 1);
  EXPECT_EQ(ModuleSettingInt(L"Unloaded", L"E2E Loop"), 1);
  EXPECT_EQ(ModuleSettingInt(L"FieldRevisionX", L"E2E Loop"), 0);
  EXPECT_EQ(ModuleSettingInt(L"Kept", L"User"), 1);
  EXPECT_EQ(ReadIniString(ini_, L"RecentModule", L"N1"), L"E2E Loop");
}

// Settings beside the program in a folder the user may not write in: the
// module's own write at its load fails (its business), and so does the
// recent list's; the user is told once, in the UI's language, in a tray
// balloon and on standard error, and the settings file stays as it was.
TEST_F(HostTest, SettingsThatCannotBeSavedAreToldOnceAndTheFileStaysAsItWas) {
  const std::wstring folder = work_ + L"\\read-only";
  const std::wstring exe = folder + L"\\pellamy.exe", ini = folder + L"\\pellamy.ini";
  const std::wstring errors = work_ + L"\\unsaved-stderr.txt";
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(SetFolderReadOnly(folder, false));
  const std::string kept = "[User]\r\nKept=1\r\n";
  ASSERT_TRUE(CopyFileW(exe_.c_str(), exe.c_str(), FALSE));
  ASSERT_TRUE(WriteFileBytes(ini, std::vector<uint8_t>(kept.begin(), kept.end())));
  struct Writable {
    std::wstring folder;
    ~Writable() { SetFolderReadOnly(folder, false); }
  } writable{folder};
  if (!SetFolderReadOnly(folder, true)) {
    GTEST_SKIP() << "this user can make no folder read-only (chmod a-w, chattr +i)";
  }

  ASSERT_TRUE(host_.Start(exe, loopModule_, errors));
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  const std::string path = Utf8(ini);
  const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  const std::string what =
      japanese ? PELLAMY_JA_UNSAVED_SETTINGS_WHAT : PELLAMY_EN_UNSAVED_SETTINGS_WHAT;
  const std::string line =
      japanese ? "pellamy: 設定を " + path + " に保存できませんでした" + what + "\n"
               : "pellamy: the settings could not be saved in " + path + what + "\n";
  const std::wstring balloon = ini + Wide(what);
  std::vector<std::wstring> shown;
  EXPECT_TRUE(WaitFor(
      [&] {
        shown = BalloonTexts();
        return std::find(shown.begin(), shown.end(), balloon) != shown.end();
      },
      10000))
      << "balloons shown: " << shown.size() << (shown.empty() ? "" : ", the first: ")
      << (shown.empty() ? "" : Utf8(shown.front()));
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(errors).find(line) != std::string::npos; }))
      << ReadFileBytes(errors);

  ExitHost();
  const std::string told = ReadFileBytes(errors);
  EXPECT_EQ(told.find(line), told.rfind(line)) << told;
  EXPECT_EQ(ReadFileBytes(ini), kept);
}

// A module in a folder with Japanese characters loads on a system of any
// language, and the recent list keeps its path in cp932, as the list has
// always kept paths, so that it opens again.
TEST_F(HostTest, AModuleInAJapaneseFolderLoadsAndIsListedSoItOpensAgain) {
  for (const wchar_t* folderName : {L"キャラクター", L"表示 テスト"}) {
    SCOPED_TRACE(Narrow(folderName));
    const std::wstring folder = work_ + L"\\" + folderName;
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring module = folder + L"\\e2e.plw";
    ASSERT_TRUE(CopyFileW(module_.c_str(), module.c_str(), FALSE));
    ASSERT_TRUE(
        CopyFileW((work_ + L"\\body.bmp").c_str(), (folder + L"\\body.bmp").c_str(), FALSE));
    DeleteFileW(ini_.c_str());
    StartHost(module);
    ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
    ExitHost();
    // The entry's bytes are cp932 whatever the system's code page.
    const std::string bytes = SettingsFileBytes();
    const size_t p1 = bytes.find("P1=");
    ASSERT_NE(p1, std::string::npos) << bytes;
    const std::string entry = bytes.substr(p1 + 3, bytes.find('\r', p1) - p1 - 3);
    std::wstring listed(entry.size(), L'\0');
    listed.resize(static_cast<size_t>(
        MultiByteToWideChar(932, 0, entry.data(), static_cast<int>(entry.size()), listed.data(),
                            static_cast<int>(listed.size()))));
    EXPECT_NE(GetFileAttributesW(listed.c_str()), INVALID_FILE_ATTRIBUTES) << Narrow(listed);
    wchar_t longForm[MAX_PATH] = {};
    GetLongPathNameW(listed.c_str(), longForm, MAX_PATH);
    EXPECT_EQ(CompareStringOrdinal(longForm, -1, module.c_str(), -1, TRUE), CSTR_EQUAL)
        << Narrow(longForm);
  }
}

// A module in a folder whose name cp932 cannot hold (an e with acute, on a
// Japanese system as on any other) loads, is listed in UTF-8 behind its
// mark, and loads again when it is chosen from the list.
TEST_F(HostTest, AModuleInAFolderThatCp932CannotHoldOpensAgainFromTheList) {
  const std::wstring folder = work_ + L"\\Café Ω";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring module = folder + L"\\e2e.plw";
  ASSERT_TRUE(CopyFileW(module_.c_str(), module.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((work_ + L"\\body.bmp").c_str(), (folder + L"\\body.bmp").c_str(), FALSE));
  DeleteFileW(ini_.c_str());
  StartHost(module);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  ExitHost();
  auto entry = [this](const std::string& key) {
    const std::string bytes = SettingsFileBytes();
    const size_t at = bytes.find(key + "=");
    if (at == std::string::npos) return std::string();
    const size_t begin = at + key.size() + 1;
    return bytes.substr(begin, bytes.find_first_of("\r\n", begin) - begin);
  };
  const std::string listed = "<utf-8>" + Utf8(module);
  EXPECT_EQ(entry("P1"), listed);

  // Another module first; then the one above from the list, which makes it
  // entry 1 again once it has loaded.
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  ASSERT_EQ(entry("P2"), listed);
  PostMessageW(host_.MainWindow(), WM_COMMAND, 3002, 0);
  EXPECT_TRUE(WaitFor([&] { return entry("P1") == listed; }));
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  ExitHost();
}

// A character typed into the input dialog that cp932 lacks ("é") is taken
// out again as it is typed, and the line under the field says why; the
// script receives the rest, not a '?'.
TEST_F(HostTest, TheInputDialogRefusesWhatCp932CannotHold) {
  StartHost(dialogModule_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  HWND main = host_.MainWindow();
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(24, 30));
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] { return (dialog = host_.DialogOwnedBy(main)) != nullptr && IsWindowVisible(dialog); }));
  HWND edit = GetDlgItem(dialog, 1005), tip = GetDlgItem(dialog, 1030);
  ASSERT_NE(tip, nullptr);
  SetWindowTextW(edit, L"Zo");
  SendMessageW(edit, EM_SETSEL, 2, 2);
  EXPECT_FALSE(IsWindowVisible(tip));
  for (wchar_t typed : {L'\u00e9', L'y', L'\u30bd'}) SendMessageW(edit, WM_CHAR, typed, 1);
  wchar_t text[64] = {}, why[256] = {};
  GetDlgItemTextW(dialog, 1005, text, 64);
  EXPECT_STREQ(text, L"Zoy\u30bd");
  EXPECT_TRUE(IsWindowVisible(tip));
  GetDlgItemTextW(dialog, 1030, why, 256);
  EXPECT_NE(std::wstring(why).find(L"cp932"), std::wstring::npos);
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return ModuleSettingInt(L"Answer", L"E2E Dialogs") == IDOK; }));
  // ソ in cp932, its trail byte a backslash.
  EXPECT_NE(SettingsFileBytes().find("Text=Zoy\x83\x5C\r\n"), std::string::npos);
  ExitHost();
}

// The source of the live-reload test: OnLoad draws one of its pictures and
// notes its mark; the load count is kept in the settings file, and what the
// old copy's OnUnload wrote is read back by the next copy's OnLoad. A
// broken one calls a procedure that does not exist on line 13, column 3.
std::string WatchSource(int mark, int picture, bool broken = false) {
  return "module \"E2E Watch\"\n"
         "image 1 \"body.bmp\" key #FF00FF\n"
         "image 2 \"wave.bmp\" key #FF00FF\n"
         "image 3 \"face.bmp\" key #FF00FF\n"
         "const Mark = " +
         std::to_string(mark) + "\nconst Picture = " + std::to_string(picture) +
         "\n"
         "var loads: int\n"
         "event OnLoad(ref keep: int) {\n"
         "  SetAnchor(1)\n"
         "  SetCharacterBounds(-60, -40, 48, 48)\n"
         "  AddPlacement(Picture, 0, 0)\n"
         "  loads = QuerySettingInt(\"Loads\", 0) + 1\n" +
         (broken ? "  NoSuchProcedure()\n" : "\n") +
         "  WriteSettingInt(\"UnloadsSeen\", QuerySettingInt(\"Unloads\", 0))\n"
         "  WriteSettingInt(\"Loads\", loads)\n"
         "  WriteSettingInt(\"Mark\", Mark)\n"
         "}\n"
         "event OnUnload() { WriteSettingInt(\"Unloads\", loads) }\n";
}

// pellamy.exe --watch SOURCE builds the source beside itself and runs it; a
// saved change to the source or to a picture it names is built and loaded
// again with the module's kept values carried over; a compile error is
// printed on standard error and the running module stays.
TEST_F(HostTest, WatchRebuildsAndReloadsASavedSourceAndKeepsTheModuleOnErrors) {
  const std::wstring folder = work_ + L"\\watch";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring source = folder + L"\\watch.pel";
  const std::wstring errors = folder + L"\\stderr.txt";
  auto save = [&](const std::string& text) {
    ASSERT_TRUE(WriteFileBytes(source, std::vector<uint8_t>(text.begin(), text.end())));
  };
  ASSERT_TRUE(WriteFileBytes(folder + L"\\body.bmp", BitmapFile(BodyPixel)));
  ASSERT_TRUE(WriteFileBytes(folder + L"\\wave.bmp", BitmapFile(WavePixel)));
  ASSERT_TRUE(WriteFileBytes(folder + L"\\face.bmp", BitmapFile(BodyPixel)));
  DeleteFileW((folder + L"\\watch.plw").c_str());
  save(WatchSource(1, 1));
  auto setting = [&](const wchar_t* key) { return ModuleSettingInt(key, L"E2E Watch"); };

  // The balloon shown that holds part, if any.
  auto balloonWith = [](const std::wstring& part) {
    for (const std::wstring& text : BalloonTexts()) {
      if (text.find(part) != std::wstring::npos) return text;
    }
    return std::wstring();
  };
  // The reloads told on standard error, each as "reloaded SOURCE in N ms".
  auto reloads = [&] {
    const std::string text = ReadFileBytes(errors), head = "reloaded " + Utf8(source) + " in ";
    int count = 0;
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
      size_t end = at + head.size();
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      if (end > at + head.size() && text.compare(end, 4, " ms\n") == 0) ++count;
    }
    return count;
  };

  ASSERT_TRUE(host_.Start(exe_, L"--watch \"" + source + L"\"", errors));
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  EXPECT_TRUE(CharacterRegionIs(BodyPixel));
  EXPECT_EQ(setting(L"Mark"), 1);
  EXPECT_EQ(setting(L"Loads"), 1);
  EXPECT_NE(GetFileAttributesW((folder + L"\\watch.plw").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(reloads(), 0);

  // A changed constant and picture: the old copy's OnUnload wrote its count
  // before the new copy's OnLoad read it. The reload is told on standard
  // error, with no notice.
  save(WatchSource(2, 2));
  ASSERT_TRUE(WaitFor([&] { return setting(L"Mark") == 2; }, 10000));
  EXPECT_TRUE(CharacterRegionIs(WavePixel));
  EXPECT_EQ(setting(L"Loads"), 2);
  EXPECT_EQ(setting(L"UnloadsSeen"), 1);
  EXPECT_TRUE(WaitFor([&] { return reloads() == 1; })) << ReadFileBytes(errors);

  // A compile error: the line on standard error and in a balloon, the
  // module running on.
  save(WatchSource(3, 1, true));
  ASSERT_TRUE(WaitFor(
      [&] {
        return ReadFileBytes(errors).find(
                   "watch.pel:13:3: unknown procedure or native "
                   "'NoSuchProcedure'") != std::string::npos;
      },
      10000))
      << ReadFileBytes(errors);
  EXPECT_TRUE(WaitFor([&] { return !balloonWith(L"'NoSuchProcedure'").empty(); }, 10000));
  Pause(500);
  EXPECT_EQ(setting(L"Mark"), 2);
  EXPECT_EQ(setting(L"Loads"), 2);
  EXPECT_TRUE(IsWindowVisible(host_.CharacterWindow()));
  EXPECT_TRUE(CharacterRegionIs(WavePixel));

  // Mended, showing picture 3; then picture 3's file alone changes.
  save(WatchSource(4, 3));
  ASSERT_TRUE(WaitFor([&] { return setting(L"Mark") == 4; }, 10000));
  EXPECT_TRUE(WaitFor([&] { return reloads() == 2; })) << ReadFileBytes(errors);
  // The first build after the failure is told in a balloon too, over the
  // source's path.
  EXPECT_TRUE(WaitFor([&] { return balloonWith(source) == source; }, 10000));
  EXPECT_TRUE(CharacterRegionIs(BodyPixel));
  EXPECT_EQ(setting(L"Loads"), 3);
  EXPECT_EQ(setting(L"UnloadsSeen"), 2);
  ASSERT_TRUE(WriteFileBytes(folder + L"\\face.bmp", BitmapFile(WavePixel)));
  ASSERT_TRUE(WaitFor([&] { return setting(L"Loads") == 4; }, 10000));
  EXPECT_TRUE(CharacterRegionIs(WavePixel));

  ExitHost();
  EXPECT_EQ(setting(L"Unloads"), 4);
  EXPECT_EQ(ReadIniString(ini_, L"RecentModule", L"N1"), L"E2E Watch");
  EXPECT_EQ(ReadIniString(ini_, L"RecentModule", L"P1"), folder + L"\\watch.plw");
}

// What the display shows: the character's own colours wherever its outline
// lets it through, the target's white around it. Kept as host_e2e/screen.bmp.
TEST_F(HostTest, ScreenShowsTheCharacterWhereItsOutlineSays) {
  const RECT place = ExpectedPlace();
  Pause(300);
  Screenshot before;
  ASSERT_TRUE(CaptureScreen(before));
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(place)) << CharacterRectText();
  Pause(500);
  Screenshot shot;
  ASSERT_TRUE(CaptureScreen(shot));
  EXPECT_TRUE(WriteBmp(work_ + L"\\screen.bmp", shot));

  auto similar = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
      const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (d > 24 || d < -24) return false;
    }
    return true;
  };
  // Inside the outline the picture's colours; in its holes what was there
  // before the program started. The target's frame is left out: the window
  // manager draws it in other colours when another window has the focus.
  RECT frame = target_->Rect();
  RECT client{};
  GetClientRect(target_->Hwnd(), &client);
  MapWindowPoints(target_->Hwnd(), nullptr, reinterpret_cast<POINT*>(&client), 2);
  auto onFrame = [&](int x, int y) {
    const POINT p{x, y};
    return PtInRect(&frame, p) && !PtInRect(&client, p);
  };
  int inside = 0, insideMatching = 0, outside = 0, outsideUnchanged = 0;
  for (int y = 0; y < kImageSize; ++y) {
    for (int x = 0; x < kImageSize; ++x) {
      const int sx = place.left + x, sy = place.top + y;
      if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) continue;
      if (auto expected = BodyPixel(x, y)) {
        ++inside;
        if (similar(shot.At(sx, sy), *expected)) ++insideMatching;
      } else if (!onFrame(sx, sy)) {
        ++outside;
        if (similar(shot.At(sx, sy), before.At(sx, sy))) ++outsideUnchanged;
      }
    }
  }
  ASSERT_GT(inside, 0);
  ASSERT_GT(outside, 0);
  EXPECT_GE(insideMatching * 100, inside * 95) << insideMatching << " of " << inside << " pixels";
  EXPECT_GE(outsideUnchanged * 100, outside * 95)
      << outsideUnchanged << " of " << outside << " pixels";
}

// ---- On a monitor scaled to 200 % ---------------------------------------------

constexpr int kScale = 2;

// A module pixel's square: screen pixels in module pixels, rounded down.
int ModulePixel(int screen) { return screen >= 0 ? screen / kScale : -((-screen + 1) / kScale); }

// Runs in host_e2e_test_scaled, whose prefix has 192 DPI. The test is
// aware of the scaling as the program is, so that both see screen pixels.
class ScaledScreenTest : public HostTest {
 protected:
  static void SetUpTestSuite() {
    if (GetEnvironmentVariableW(L"PELLAMY_E2E_SCALE", nullptr, 0) == 0) return;
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    const auto setContext = reinterpret_cast<SetContextFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (setContext == nullptr || !setContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4))))
      SetProcessDPIAware();
    HostTest::SetUpTestSuite();
  }

  void SetUp() override {
    if (GetEnvironmentVariableW(L"PELLAMY_E2E_SCALE", nullptr, 0) == 0)
      GTEST_SKIP() << "runs in host_e2e_test_scaled, on a display of 192 DPI";
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(dpi, 96 * kScale) << "the prefix's display is not scaled";
    HostTest::SetUp();
    // A target whose right and top edges lie on odd screen pixels: the
    // character must sit on them, not on the nearest even ones.
    target_.reset();
    target_ =
        std::make_unique<TargetWindow>(kTargetX + 1, kTargetY + 1, kTargetWidth, kTargetHeight);
    RECT t = target_->Rect();
    if (t.right % 2 == 0) {
      target_->MoveTo(static_cast<int>(t.left) + 1, static_cast<int>(t.top));
      t = target_->Rect();
    }
    if (t.top % 2 == 0) {
      target_->MoveTo(static_cast<int>(t.left), static_cast<int>(t.top) + 1);
      t = target_->Rect();
    }
    ASSERT_EQ(t.right % 2, 1);
    ASSERT_EQ(t.top % 2, 1);
  }

  RECT ScaledPlace() const {
    const RECT t = target_->Rect();
    const int x = t.right + kScale * kOffsetX;
    const int y = t.top + kScale * kOffsetY;
    return RECT{x, y, x + kScale * kImageSize, y + kScale * kImageSize};
  }

  static std::vector<e2e::Run> ScaledRuns(PixelFn picture) {
    std::vector<e2e::Run> runs;
    for (const e2e::Run& r : RunsOf(picture)) {
      for (int dy = 0; dy < kScale; ++dy)
        runs.push_back(e2e::Run{r.y * kScale + dy, r.x0 * kScale, r.x1 * kScale});
    }
    return runs;
  }
};

TEST_F(ScaledScreenTest, CharacterIsThePictureEnlargedOnTheTargetsEdgeAndClicksInModulePixels) {
  const RECT place = ScaledPlace();
  Pause(300);
  Screenshot before;
  ASSERT_TRUE(CaptureScreen(before));
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(place)) << CharacterRectText();
  HRGN expected = RegionFromRuns(ScaledRuns(BodyPixel));
  HRGN actual = WindowRegion(host_.CharacterWindow());
  EXPECT_TRUE(SameRegion(actual, expected)) << DescribeRegion(actual);
  if (actual != nullptr) DeleteObject(actual);
  DeleteObject(expected);

  Pause(500);
  Screenshot shot;
  ASSERT_TRUE(CaptureScreen(shot));
  EXPECT_TRUE(WriteBmp(work_ + L"\\screen_scaled.bmp", shot));
  // Each module pixel is a square of equal screen pixels, the picture's
  // own inside the outline; in the holes the screen is as it was.
  int wrong = 0;
  std::string first;
  for (int y = 0; y < kScale * kImageSize; ++y) {
    for (int x = 0; x < kScale * kImageSize; ++x) {
      const int sx = place.left + x, sy = place.top + y;
      const std::optional<uint32_t> pixel = BodyPixel(x / kScale, y / kScale);
      const uint32_t want = pixel ? *pixel : before.At(sx, sy);
      if (shot.At(sx, sy) != want && wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof(text), "%d,%d is %06X, not %06X", x, y,
                      static_cast<unsigned>(shot.At(sx, sy)), static_cast<unsigned>(want));
        first = text;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "first: " << first;

  // The far corner of a module pixel's square is still that pixel.
  const int cx = kScale * 24 + kScale - 1, cy = kScale * 30 + kScale - 1;
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx, cy));
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONUP, 0, MAKELPARAM(cx, cy));
  ASSERT_TRUE(WaitFor([&] { return ModuleSettingInt(L"Clicks") == 1; }));
  EXPECT_EQ(ModuleSettingInt(L"ClickX"), 24);
  EXPECT_EQ(ModuleSettingInt(L"ClickY"), 30);
  const RECT t = target_->Rect();
  EXPECT_EQ(ModuleSettingInt(L"TargetWidth"), ModulePixel(t.right) - ModulePixel(t.left));
  EXPECT_EQ(ModuleSettingInt(L"TargetHeight"), ModulePixel(t.bottom) - ModulePixel(t.top));
  // The square with its notch, enlarged.
  expected = RegionFromRuns(ScaledRuns(WavePixel));
  EXPECT_TRUE(WaitFor([&] {
    HRGN now = WindowRegion(host_.CharacterWindow());
    const bool same = SameRegion(now, expected);
    if (now != nullptr) DeleteObject(now);
    return same;
  }));
  DeleteObject(expected);
}

// A Size of 1x kept in the settings file: on the scaled monitor the
// character is drawn pixel for pixel from the start, and the module's
// pixels are the screen's again.
TEST_F(ScaledScreenTest, ASizeOfOneDrawsThePicturePixelForPixel) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"E2E Character", L"Scale", L"1", ini_.c_str()));
  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  EXPECT_TRUE(CharacterRegionIs(BodyPixel))
      << DescribeRegion(WindowRegion(host_.CharacterWindow()));
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(24, 30));
  PostMessageW(host_.CharacterWindow(), WM_LBUTTONUP, 0, MAKELPARAM(24, 30));
  ASSERT_TRUE(WaitFor([&] { return ModuleSettingInt(L"Clicks") == 1; }));
  EXPECT_EQ(ModuleSettingInt(L"ClickX"), 24);
  EXPECT_EQ(ModuleSettingInt(L"ClickY"), 30);
  const RECT t = target_->Rect();
  EXPECT_EQ(ModuleSettingInt(L"TargetWidth"), t.right - t.left);
}

// ---- Modules that start programs -------------------------------------------

// Control ids of the question and of the About dialog's trust row.
constexpr int kTrustText = 1020;
constexpr int kTrustAllow = 1021;
constexpr int kTrustAllowOnce = 1022;
constexpr int kAboutTrust = 1012;
constexpr int kAboutForget = 1013;
constexpr UINT kMenuAboutModule = 40003;
constexpr UINT kMenuAbout = 40004;
constexpr wchar_t kTrustModuleName[] = L"E2E Trust";

// A module whose OnLoad starts a program that leaves a marker file, waits
// for it, and counts its loads; Started tells whether the start was let
// through. The comment changes the file without changing the code.
std::string TrustSource(const std::string& name, const std::string& comment,
                        const std::wstring& marker) {
  std::string path;
  for (char c : Utf8(marker)) path += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return "module \"" + name + "\"\ncomment \"" + comment +
         "\"\n"
         "image 1 \"body.bmp\" key #FF00FF\n"
         "event OnLoad(ref keep: int) {\n"
         "  SetCharacterBounds(-60, -40, 48, 48)\n"
         "  SetAnchor(1)\n"
         "  AddPlacement(1, 0, 0)\n"
         "  var process: int\n"
         "  StartProcess(\"cmd /c echo x> " +
         path +
         "\", process)\n"
         "  WaitProcess(process)\n"
         "  WriteSettingInt(\"Started\", process != 0)\n"
         "  WriteSettingInt(\"Loads\", QuerySettingInt(\"Loads\", 0) + 1)\n"
         "}\n";
}

class TrustTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    marker_ = work_ + L"\\trust_marker.txt";
    trustModule_ = work_ + L"\\trust.plw";
    DeleteFileW(marker_.c_str());
    ASSERT_TRUE(BuildTrustModule(trustModule_, "Trust A"));
  }

  bool BuildTrustModule(const std::wstring& path, const std::string& comment,
                        const std::string& name = Utf8(kTrustModuleName)) {
    const std::string source = TrustSource(name, comment, marker_);
    return BuildModule(source.c_str(), path);
  }

  static bool Japanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

  // The question, once it shows: a dialog owned by the main window.
  HWND WaitForQuestion() {
    HWND question = nullptr;
    WaitFor(
        [&] {
          HWND main = host_.MainWindow();
          question = main != nullptr ? host_.DialogOwnedBy(main) : nullptr;
          return question != nullptr && IsWindowVisible(question) &&
                 GetDlgItem(question, kTrustText) != nullptr;
        },
        kAppearMs);
    return question;
  }

  // WM_GETTEXT, which reaches into another process's controls (an edit's
  // text is its own, not the window's title).
  static std::wstring Text(HWND window) {
    std::wstring text(static_cast<size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
  }
  static std::wstring ItemText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

  // Presses a button of a dialog as a click does.
  static void Press(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }

  int Loads() { return ModuleSettingInt(L"Loads", kTrustModuleName); }
  bool MarkerLeft() const { return GetFileAttributesW(marker_.c_str()) != INVALID_FILE_ATTRIBUTES; }

  // The kept answers, "allow" or "deny" each, whatever their keys.
  std::vector<std::wstring> KeptAnswers() const {
    std::vector<wchar_t> buffer(4096, L'\0');
    GetPrivateProfileSectionW(L"ModuleTrust", buffer.data(), static_cast<DWORD>(buffer.size()),
                              ini_.c_str());
    std::vector<std::wstring> answers;
    for (const wchar_t* entry = buffer.data(); *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring line = entry;
      const size_t equals = line.find(L'=');
      // A forgotten answer may stay as an empty value.
      if (equals != std::wstring::npos && equals + 1 < line.size())
        answers.push_back(line.substr(equals + 1));
    }
    return answers;
  }

  // Starts the host on the trust module and waits for it to load without a
  // question; the number of loads it then counts.
  void LoadsWithoutQuestion(const std::wstring& arguments, int loads) {
    StartHost(arguments);
    ASSERT_TRUE(WaitFor([&] { return Loads() == loads; }, kAppearMs))
        << "no load; question shown: " << (host_.DialogOwnedBy(host_.MainWindow()) != nullptr);
    ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  }

  std::wstring marker_, trustModule_;
};

// The question comes before OnLoad, names the module and its command line as
// plain text, in the host's language, with Don't allow the default; while it
// is open the host's menu offers nothing. Each answer lets the module run,
// with or without its program, and Allow and Don't allow are kept: the next
// start asks nothing and does as answered.
TEST_F(TrustTest, TheQuestionComesBeforeOnLoadAndEachAnswerIsDoneAndKeptAsSaid) {
  struct Answer {
    const char* what;
    std::function<void(HWND)> give;
    bool starts;
    const wchar_t* kept;  // null: asked again at the next start
  };
  const Answer answers[] = {
      {"Allow", [](HWND q) { Press(q, kTrustAllow); }, true, L"allow"},
      {"Allow this time", [](HWND q) { Press(q, kTrustAllowOnce); }, true, nullptr},
      {"Don't allow", [](HWND q) { Press(q, IDCANCEL); }, false, L"deny"},
      {"Esc", [](HWND q) { PostMessageW(GetDlgItem(q, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 0); },
       false, L"deny"},
      {"closing", [](HWND q) { PostMessageW(q, WM_CLOSE, 0, 0); }, false, L"deny"},
  };
  const bool japanese = Japanese();
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.what);
    DeleteFileW(ini_.c_str());
    DeleteFileW(marker_.c_str());
    StartHost(trustModule_);
    HWND question = WaitForQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(Loads(), -9999) << "OnLoad ran before the answer";
    EXPECT_FALSE(MarkerLeft());
    EXPECT_FALSE(IsWindowEnabled(host_.MainWindow()));
    EXPECT_EQ(Text(question),
              japanese ? L"" PELLAMY_JA_TRUST_CAPTION : L"" PELLAMY_EN_TRUST_CAPTION);
    const std::wstring text = ItemText(question, kTrustText);
    EXPECT_NE(text.find(L"E2E Trust"), std::wstring::npos) << Narrow(text);
    EXPECT_NE(text.find(L"cmd /c echo x> " + marker_), std::wstring::npos) << Narrow(text);
    EXPECT_NE(text.find(trustModule_), std::wstring::npos) << Narrow(text);
    // A read-only edit control: the text is shown as it is.
    wchar_t kind[32] = {};
    GetClassNameW(GetDlgItem(question, kTrustText), kind, 32);
    EXPECT_EQ(CompareStringOrdinal(kind, -1, L"Edit", -1, TRUE), CSTR_EQUAL) << Narrow(kind);
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(question, kTrustText), GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(ItemText(question, kTrustAllow),
              japanese ? L"" PELLAMY_JA_TRUST_ALLOW : L"" PELLAMY_EN_TRUST_ALLOW);
    EXPECT_EQ(ItemText(question, kTrustAllowOnce),
              japanese ? L"" PELLAMY_JA_TRUST_ALLOW_ONCE : L"" PELLAMY_EN_TRUST_ALLOW_ONCE);
    EXPECT_EQ(ItemText(question, IDCANCEL),
              japanese ? L"" PELLAMY_JA_TRUST_DENY : L"" PELLAMY_EN_TRUST_DENY);
    EXPECT_EQ(SendMessageW(question, DM_GETDEFID, 0, 0), MAKELRESULT(IDCANCEL, DC_HASDEFID));

    answer.give(question);
    ASSERT_TRUE(WaitFor([&] { return Loads() == 1; }, kAppearMs));
    ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
    EXPECT_TRUE(IsWindowEnabled(host_.MainWindow()));
    EXPECT_EQ(ModuleSettingInt(L"Started", kTrustModuleName), answer.starts ? 1 : 0);
    EXPECT_EQ(MarkerLeft(), answer.starts);
    const std::vector<std::wstring> kept = KeptAnswers();
    ASSERT_EQ(kept.size(), answer.kept != nullptr ? 1u : 0u);
    if (answer.kept != nullptr) {
      EXPECT_EQ(kept.front(), answer.kept);
    }
    ExitHost();

    DeleteFileW(marker_.c_str());
    if (answer.kept == nullptr) {
      StartHost(trustModule_);
      EXPECT_NE(WaitForQuestion(), nullptr) << "an answer for this time only was kept";
      host_.Kill();
      continue;
    }
    LoadsWithoutQuestion(trustModule_, 2);
    EXPECT_EQ(ModuleSettingInt(L"Started", kTrustModuleName), answer.starts ? 1 : 0);
    EXPECT_EQ(MarkerLeft(), answer.starts);
    ExitHost();
  }
}

// A kept answer belongs to the file's bytes: the module rebuilt with another
// comment, or under another name, is asked about again, by that name.
TEST_F(TrustTest, AChangedModuleFileIsAskedAboutAgain) {
  struct Change {
    const char* what;
    std::string comment;
    std::string name;
  };
  const Change changes[] = {
      {"comment", "Trust B", Utf8(kTrustModuleName)},
      {"name", "Trust A", "E2E 信頼"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    DeleteFileW(ini_.c_str());
    ASSERT_TRUE(BuildTrustModule(trustModule_, "Trust A"));
    StartHost(trustModule_);
    HWND question = WaitForQuestion();
    ASSERT_NE(question, nullptr);
    Press(question, kTrustAllow);
    ASSERT_TRUE(WaitFor([&] { return Loads() == 1; }, kAppearMs));
    ExitHost();

    ASSERT_TRUE(BuildTrustModule(trustModule_, change.comment, change.name));
    DeleteFileW(marker_.c_str());
    StartHost(trustModule_);
    question = WaitForQuestion();
    ASSERT_NE(question, nullptr);
    const std::wstring text = ItemText(question, kTrustText);
    std::wstring name(change.name.size(), L'\0');
    name.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_UTF8, 0, change.name.data(), static_cast<int>(change.name.size()),
                            name.data(), static_cast<int>(name.size()))));
    EXPECT_NE(text.find(name), std::wstring::npos) << Narrow(text);
    EXPECT_FALSE(MarkerLeft());
    host_.Kill();
  }
}

// Trusted without a question: a module in the samples folder beside the
// program, one named after --trust (alone, or in quotes) and one built from
// the user's own source by --watch; a module in another folder named
// samples is asked about.
TEST_F(TrustTest, TheProgramsSamplesAndATrustedPathRunProgramsWithoutAsking) {
  const std::wstring samples = work_ + L"\\samples";
  const std::wstring elsewhere = work_ + L"\\other\\samples";
  const std::wstring spaced = work_ + L"\\trusted folder";
  const std::wstring watched = work_ + L"\\trust watch";
  for (const std::wstring& folder : {samples, work_ + L"\\other", elsewhere, spaced, watched}) {
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(
        CopyFileW((work_ + L"\\body.bmp").c_str(), (folder + L"\\body.bmp").c_str(), FALSE));
  }
  struct Case {
    std::wstring module;  // empty: built by --watch
    std::wstring arguments;
    bool asks;
  };
  const Case cases[] = {
      {samples + L"\\trust.plw", samples + L"\\trust.plw", false},
      {trustModule_, L"--trust " + trustModule_, false},
      {spaced + L"\\trust.plw", L"--trust \"" + spaced + L"\\trust.plw\"", false},
      {elsewhere + L"\\trust.plw", elsewhere + L"\\trust.plw", true},
      {{}, L"--watch \"" + watched + L"\\trust.pel\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.arguments));
    DeleteFileW(ini_.c_str());
    DeleteFileW(marker_.c_str());
    if (c.module.empty()) {
      const std::string source = TrustSource(Utf8(kTrustModuleName), "Trust A", marker_);
      ASSERT_TRUE(WriteFileBytes(watched + L"\\trust.pel",
                                 std::vector<uint8_t>(source.begin(), source.end())));
    } else {
      ASSERT_TRUE(BuildTrustModule(c.module, "Trust A"));
    }
    if (c.asks) {
      StartHost(c.arguments);
      EXPECT_NE(WaitForQuestion(), nullptr);
      EXPECT_FALSE(MarkerLeft());
      host_.Kill();
      continue;
    }
    LoadsWithoutQuestion(c.arguments, 1);
    EXPECT_EQ(ModuleSettingInt(L"Started", kTrustModuleName), 1);
    EXPECT_TRUE(MarkerLeft());
    EXPECT_TRUE(KeptAnswers().empty());
    ExitHost();
  }
}

// About module says what the user decided and "Ask again" forgets it, so the
// next start asks; an answer for this time only leaves nothing to forget,
// and the host's own About has no such row.
TEST_F(TrustTest, AboutModuleShowsTheKeptAnswerAndAskAgainForgetsIt) {
  const bool japanese = Japanese();
  struct Case {
    const char* what;
    int button;
    std::wstring state;
  };
  const Case cases[] = {
      {"Allow", kTrustAllow,
       japanese ? L"" PELLAMY_JA_TRUST_STATE_ALLOWED : L"" PELLAMY_EN_TRUST_STATE_ALLOWED},
      {"Don't allow", IDCANCEL,
       japanese ? L"" PELLAMY_JA_TRUST_STATE_DENIED : L"" PELLAMY_EN_TRUST_STATE_DENIED},
      {"Allow this time", kTrustAllowOnce, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(ini_.c_str());
    StartHost(trustModule_);
    HWND question = WaitForQuestion();
    ASSERT_NE(question, nullptr);
    Press(question, c.button);
    ASSERT_TRUE(WaitFor([&] { return Loads() == 1; }, kAppearMs));
    HWND main = host_.MainWindow();
    PostMessageW(main, WM_COMMAND, kMenuAboutModule, 0);
    HWND about = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (about = host_.DialogOwnedBy(main)) != nullptr && IsWindowVisible(about); }));
    EXPECT_EQ(ItemText(about, kAboutTrust), c.state);
    HWND forget = GetDlgItem(about, kAboutForget);
    EXPECT_TRUE(IsWindowVisible(forget));
    EXPECT_EQ(ItemText(about, kAboutForget),
              japanese ? L"" PELLAMY_JA_TRUST_FORGET : L"" PELLAMY_EN_TRUST_FORGET);
    const bool kept = !c.state.empty();
    EXPECT_EQ(IsWindowEnabled(forget) != FALSE, kept);
    if (kept) {
      Press(about, kAboutForget);
      EXPECT_TRUE(WaitFor([&] { return ItemText(about, kAboutTrust).empty(); }));
      EXPECT_FALSE(IsWindowEnabled(forget));
      EXPECT_TRUE(KeptAnswers().empty());
    }
    PostMessageW(about, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(about); }));
    ExitHost();
    StartHost(trustModule_);
    EXPECT_NE(WaitForQuestion(), nullptr);
    host_.Kill();
  }

  StartHost(module_);
  ASSERT_TRUE(CharacterAt(ExpectedPlace())) << CharacterRectText();
  HWND main = host_.MainWindow();
  PostMessageW(main, WM_COMMAND, kMenuAbout, 0);
  HWND about = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] { return (about = host_.DialogOwnedBy(main)) != nullptr && IsWindowVisible(about); }));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, kAboutTrust)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, kAboutForget)));
  PostMessageW(about, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(about); }));
}

// The mark a browser leaves on a download (a Zone.Identifier stream of the
// internet zone, with the address) is told in the question; a file of the
// local zone is asked about without it.
TEST_F(TrustTest, TheQuestionSaysWhenTheModuleWasDownloaded) {
  constexpr wchar_t kOrigin[] = L"https://example.com/characters/trust.plw";
  struct Case {
    const char* zone;
    bool told;
  };
  for (const Case& c : {Case{"3", true}, Case{"0", false}}) {
    SCOPED_TRACE(c.zone);
    DeleteFileW(ini_.c_str());
    const std::string stream =
        std::string("[ZoneTransfer]\r\nZoneId=") + c.zone + "\r\nHostUrl=" + Utf8(kOrigin) + "\r\n";
    ASSERT_TRUE(WriteFileBytes(trustModule_ + L":Zone.Identifier",
                               std::vector<uint8_t>(stream.begin(), stream.end())));
    StartHost(trustModule_);
    HWND question = WaitForQuestion();
    ASSERT_NE(question, nullptr);
    const std::wstring text = ItemText(question, kTrustText);
    EXPECT_EQ(text.find(kOrigin) != std::wstring::npos, c.told) << Narrow(text);
    host_.Kill();
    DeleteFileW((trustModule_ + L":Zone.Identifier").c_str());
  }
}

}  // namespace
}  // namespace pellamy::e2e
