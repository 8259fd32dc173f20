#include "character/win32/character_window_win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/last_error.h"
#include "character/win32/character_text_win32.h"
#include "character/win32/window_messages.h"
#include "engine/script_engine.h"
#include "host/text.h"
#include "host/win32/resource_ids.h"

namespace pellamy {
namespace {

constexpr int kInitialSize = 32;

// No SWP_FRAMECHANGED: the window has no frame, and a new picture is
// repainted by SetComposition itself.
constexpr UINT kPlaceFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS;

constexpr UINT kUsualDpi = 96;
// Sent when the window's monitor changes its scale or the window moves to
// a monitor of another scale (newer systems' headers only).
constexpr UINT kMsgDpiChanged = 0x02E0;

// A looked-up entry point as the function type it has (through the generic
// function pointer, as the platform's lookup returns it).
template <typename Fn>
Fn EntryPoint(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// The window's DPI: its monitor's where the system tells it, else the
// screen's. Looked up, never linked, so the program still starts on
// systems without the call.
UINT WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const GetDpiForWindowFn getDpiForWindow =
      EntryPoint<GetDpiForWindowFn>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kUsualDpi;
}

// A module coordinate times the factor, held inside what the platform's
// coordinates take.
LONG Scaled(int32_t value, int32_t factor) {
  if (factor == 1) return value;
  constexpr int64_t kLimit = 1 << 27;
  return static_cast<LONG>(std::clamp<int64_t>(int64_t{value} * factor, -kLimit, kLimit));
}

RECT ScaledRect(const Rect& r, int32_t factor) {
  return RECT{Scaled(r.left, factor), Scaled(r.top, factor), Scaled(r.right, factor),
              Scaled(r.bottom, factor)};
}

// The small fields come first, so the pixel rows are compared only when everything else matches.
bool SamePicture(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
         a.rowStride == b.rowStride && a.info == b.info && a.palette == b.palette &&
         a.rows == b.rows;
}

bool SameText(const TextState& a, const TextState& b) {
  return a.textFace == b.textFace && a.textPointSize == b.textPointSize &&
         a.textColor == b.textColor && a.text == b.text && a.textRect == b.textRect &&
         a.textFormat == b.textFormat;
}

// The logical palette as the picture carries it: version, entries in use,
// 256 entries.
struct FullPalette {
  WORD version;
  WORD entries;
  PALETTEENTRY entry[256];
};
// The struct is filled by copying raw bytes, so it must have exactly the stored layout: 2 + 2 +
// 256 * 4 = 1028 bytes.
static_assert(sizeof(FullPalette) == fmt::kPaletteSize);

// Null when the picture carries less than a full palette; callers then draw without selecting one.
// The caller owns the result.
HPALETTE CreatePicturePalette(const Picture& picture) {
  if (picture.palette.size() < sizeof(FullPalette)) return nullptr;
  FullPalette palette;
  std::memcpy(&palette, picture.palette.data(), sizeof(palette));
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette));
}

// The picture as a DIB section, each pixel a square of factor x factor
// (nearest neighbour).
HBITMAP CreatePictureBitmap(HDC dc, const Picture& picture, int32_t factor) {
  if (!picture.HasPixels() || picture.info.size() < kPictureInfoSize) return nullptr;
  // A copy with the platform's alignment for the description.
  std::vector<uint32_t> info((kPictureInfoSize + sizeof(uint32_t) - 1) / sizeof(uint32_t));
  std::memcpy(info.data(), picture.info.data(), kPictureInfoSize);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  const int32_t width = picture.width * factor;
  const int32_t height = std::max(picture.height, 0) * factor;
  const size_t pixelBytes = static_cast<size_t>(picture.bitsPerPixel / 8);
  const size_t stride = (static_cast<size_t>(width) * pixelBytes + 3) & ~size_t{3};
  if (factor > 1) {
    header->biWidth = width;
    header->biHeight = height;
    header->biSizeImage = static_cast<DWORD>(stride * static_cast<size_t>(height));
  }
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(info.data()),
                                    DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return bitmap;
  const size_t bytes = picture.rowStride * static_cast<size_t>(std::max(picture.height, 0));
  if (factor == 1) {
    std::memcpy(bits, picture.rows.data(), std::min(bytes, picture.rows.size()));
  } else if (picture.rows.size() >= bytes) {
    auto* out = static_cast<uint8_t*>(bits);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* in = picture.rows.data() + static_cast<size_t>(y / factor) * picture.rowStride;
      uint8_t* row = out + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width; ++x) {
        std::memcpy(row + static_cast<size_t>(x) * pixelBytes,
                    in + static_cast<size_t>(x / factor) * pixelBytes, pixelBytes);
      }
    }
  }
  GdiFlush();
  return bitmap;
}

// The outline as a platform region, in window coordinates (screen pixels).
HRGN CreateOutline(const Region& region, int32_t factor) {
  const std::vector<Rect>& rects = region.Rects();
  // Header and rectangles in one buffer aligned for both.
  constexpr size_t kHeaderRects = (sizeof(RGNDATAHEADER) + sizeof(RECT) - 1) / sizeof(RECT);
  std::vector<RECT> data(kHeaderRects + rects.size());
  RGNDATAHEADER header{};
  header.dwSize = sizeof(RGNDATAHEADER);
  header.iType = RDH_RECTANGLES;
  header.nCount = static_cast<DWORD>(rects.size());
  header.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  header.rcBound = ScaledRect(region.Bounds(), factor);
  std::memcpy(data.data(), &header, sizeof(header));
  for (size_t i = 0; i < rects.size(); ++i) data[kHeaderRects + i] = ScaledRect(rects[i], factor);
  const DWORD size = static_cast<DWORD>(kHeaderRects * sizeof(RECT) + rects.size() * sizeof(RECT));
  if (HRGN outline =
          ExtCreateRegion(nullptr, size, reinterpret_cast<const RGNDATA*>(data.data()))) {
    return outline;
  }
  // Systems that refuse very long rectangle lists still unite them.
  HRGN outline = CreateRectRgn(0, 0, 0, 0);
  for (const Rect& rect : rects) {
    const RECT r = ScaledRect(rect, factor);
    HRGN part = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    CombineRgn(outline, outline, part, RGN_OR);
    DeleteObject(part);
  }
  return outline;
}

}  // namespace

// Travels through the last parameter of CreateWindowExW to OnCreate. It lives on Create's stack,
// so nothing may keep a pointer to it once the window exists.
struct Win32CharacterWindow::Creation {
  Win32CharacterWindow* window;
  const std::string* startupModule;
};

Win32CharacterWindow::Win32CharacterWindow(ModuleSession& session, HWND mainWindow,
                                           Win32Owners& owners, ScaledDesktop& screen)
    : session_(session), mainWindow_(mainWindow), owners_(owners), screen_(screen) {}

Win32CharacterWindow::~Win32CharacterWindow() { DeletePicture(); }

bool Win32CharacterWindow::Create(const std::wstring& title, const std::string& startupModule) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  // Without this style the system sends no double-click messages, and a fast second press would
  // arrive as a plain one.
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PELLAMY));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kCharacterWindowClassWide.data();
  RegisterClassW(&windowClass);
  // Every process that registers the same string gets the same number, which lets another program
  // send the query.
  countersMessage_ = RegisterWindowMessageW(kCharacterCountersMessage);

  Creation creation{this, &startupModule};
  // OnCreate runs inside this call, so by the time it returns the tracking timer is running and
  // the startup module has been handed to the session.
  HWND created = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kCharacterWindowClassWide.data(),
                                 title.c_str(), WS_POPUP, 0, 0, kInitialSize, kInitialSize, nullptr,
                                 nullptr, instance, &creation);
  return created != nullptr;
}

LRESULT Win32CharacterWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_COMMAND:
      session_.MenuCommand(HIWORD(wParam), LOWORD(wParam), static_cast<uintptr_t>(lParam));
      break;
    case WM_TIMER:
      session_.AnimationTick();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnMouseButton(kButtonLeft, message == WM_LBUTTONDBLCLK, lParam);
      return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      OnMouseButton(kButtonMiddle, message == WM_MBUTTONDBLCLK, lParam);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      OnMouseButton(kButtonRight, message == WM_RBUTTONDBLCLK, lParam);
      return 0;
    case WM_QUERYNEWPALETTE:
      return OnQueryNewPalette() ? 1 : 0;
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wParam) != hwnd_) OnQueryNewPalette();
      break;
    case kMsgSystemClick:
      OnSystemClick(wParam, lParam);
      return 0;
    case kMsgDpiChanged:
      OnDpiChanged(LOWORD(wParam));
      return 0;
    default:
      if (message == countersMessage_ && countersMessage_ != 0) return OnCountersQuery(wParam);
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT Win32CharacterWindow::OnCreate(const Creation& creation) {
  owners_.characterWindow = hwnd_;
  UseDpi(WindowDpi(hwnd_));
  session_.SetCharacterWindow(this);
  if (SetTimer(hwnd_, kTrackingTimerId, kTimerPeriodMs, TrackingTimerProc) == 0) return -1;
  trackingTimer_ = true;
  if (!creation.startupModule->empty()) session_.LoadModule(*creation.startupModule);
  return 0;
}

// A timer procedure has no object of its own, so the window is looked up by its handle; a tick for
// a handle without one is dropped.
void CALLBACK Win32CharacterWindow::TrackingTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
  if (Win32CharacterWindow* self = FromHandle(hwnd)) {
    self->session_.TrackingTick();
  }
}

// The module goes first, while hwnd_ can still serve calls the session makes back. PostQuitMessage
// then ends the thread's message loop.
void Win32CharacterWindow::OnDestroy() {
  session_.UnloadModule();
  if (trackingTimer_) KillTimer(hwnd_, kTrackingTimerId);
  trackingTimer_ = false;
  PostQuitMessage(0);
}

// The same cleanup without quitting, as the window still exists. If it is destroyed afterwards,
// OnDestroy calls UnloadModule a second time but finds trackingTimer_ false and leaves the timer
// alone.
void Win32CharacterWindow::OnQueryEndSession() {
  session_.UnloadModule();
  if (trackingTimer_) KillTimer(hwnd_, kTrackingTimerId);
  trackingTimer_ = false;
}

void Win32CharacterWindow::OnMouseButton(int32_t button, bool isDouble, LPARAM lParam) {
  session_.CharacterClick(button, isDouble,
                          ToModulePixels(PositionFromWord(LOWORD(lParam)), factor_),
                          ToModulePixels(PositionFromWord(HIWORD(lParam)), factor_));
}

void Win32CharacterWindow::OnSystemClick(WPARAM wParam, LPARAM lParam) {
  session_.SystemClick(static_cast<int32_t>(wParam),
                       ToModulePixels(PositionFromWord(LOWORD(lParam)), factor_),
                       ToModulePixels(PositionFromWord(HIWORD(lParam)), factor_));
}

// The factor of the window's monitor, which the module's view of the
// desktop shares. The DPI is the screen pixels per inch, so the module's
// point sizes are read at it with the whole factor taken out.
void Win32CharacterWindow::UseDpi(UINT dpi) {
  if (dpi == 0) dpi = kUsualDpi;
  const int32_t monitor = WholeScaleFactor(static_cast<double>(dpi) / kUsualDpi);
  factor_ = chosenFactor_ > 0 ? chosenFactor_ : monitor;
  textDpi_ =
      static_cast<int32_t>((dpi + static_cast<UINT>(monitor) / 2) / static_cast<UINT>(monitor));
  screen_.Use(screen_.Device(), factor_);
}

bool Win32CharacterWindow::ChooseFactor(int32_t factor) {
  const int32_t before = factor_;
  chosenFactor_ = factor;
  UseDpi(WindowDpi(hwnd_));
  return factor_ != before;
}

// The window went to a monitor of another scale (or its scale changed):
// the picture is made again at the new factor, and the window takes the
// size and place the session gave it, in the new screen pixels.
void Win32CharacterWindow::OnDpiChanged(UINT dpi) {
  const int32_t before = factor_;
  UseDpi(dpi);
  if (factor_ == before) return;
  if (bitmap_ != nullptr) BuildPicture(shown_, shownText_);
  const POINT p = ScreenPosition(moduleX_, moduleY_);
  SetWindowPos(hwnd_, nullptr, p.x, p.y, Scaled(moduleWidth_, factor_),
               Scaled(moduleHeight_, factor_), kPlaceFlags);
}

// The session places the character at an edge of the target plus the
// module's offsets, both in module pixels; on the screen the offsets grow
// by the factor from the target's edge in screen pixels, so the character
// stays on that edge exactly.
POINT Win32CharacterWindow::ScreenPosition(int32_t x, int32_t y) const {
  if (factor_ == 1) return POINT{x, y};
  const ScriptEngine* engine = session_.CurrentEngine();
  const WindowHandle target = session_.TargetWindow();
  Rect edges;
  if (engine == nullptr || target == kNoWindow || !screen_.Device().WindowRect(target, edges))
    edges = Rect{};
  const int32_t anchor = engine != nullptr ? engine->Character().anchor : 0;
  const ScreenPoint p = ToScreenPosition(ScreenPoint{x, y}, edges, (anchor & kAnchorRight) != 0,
                                         (anchor & kAnchorBottom) != 0, factor_);
  return POINT{p.x, p.y};
}

// Realizes nothing itself: it invalidates the whole window, and the OnPaint that follows realizes
// the palette. False means that there is no palette to realize.
bool Win32CharacterWindow::OnQueryNewPalette() {
  if (palette_ == nullptr) return false;
  InvalidateRect(hwnd_, nullptr, TRUE);
  return true;
}

LRESULT Win32CharacterWindow::OnCountersQuery(WPARAM which) const {
  switch (static_cast<CharacterCounter>(which)) {
    case CharacterCounter::Rebuilds:
      return rebuilds_;
    case CharacterCounter::Placements:
      return placements_;
    case CharacterCounter::TopmostMoves:
      return topmostMoves_;
  }
  // An unknown counter number reads as 0, the same as a counter that has not moved yet.
  return 0;
}

// One copy of the composed bitmap; nothing is composed while painting.
void Win32CharacterWindow::OnPaint() {
  PAINTSTRUCT paint;
  // BeginPaint and EndPaint run even without a bitmap, because they mark the window as painted;
  // otherwise WM_PAINT would keep coming.
  HDC dc = BeginPaint(hwnd_, &paint);
  if (bitmap_ != nullptr) {
    HDC memory = CreateCompatibleDC(dc);
    HPALETTE oldWindowPalette = nullptr;
    HPALETTE oldMemoryPalette = nullptr;
    if (palette_ != nullptr) {
      oldWindowPalette = SelectPalette(dc, palette_, TRUE);
      oldMemoryPalette = SelectPalette(memory, palette_, TRUE);
    }
    // Realizing has to come before the copy, which uses the mapping of palette entries to display
    // colors made here.
    RealizePalette(dc);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap_);
    BITMAP info{};
    GetObjectW(bitmap_, sizeof(info), &info);
    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    // The old objects go back in before the contexts are given up, since a bitmap that is still
    // selected cannot be deleted.
    SelectObject(memory, oldBitmap);
    if (palette_ != nullptr) {
      SelectPalette(memory, oldMemoryPalette, TRUE);
      SelectPalette(dc, oldWindowPalette, TRUE);
    }
    DeleteDC(memory);
  }
  EndPaint(hwnd_, &paint);
}

bool Win32CharacterWindow::StartAnimationTimer() {
  // Without a procedure the ticks arrive as WM_TIMER. Starting a timer that already runs replaces
  // it under the same id, so there is never a second one.
  if (SetTimer(hwnd_, kAnimationTimerId, kTimerPeriodMs, nullptr) != 0) return true;
  SetLastErrorCode(GetLastError());
  return false;
}

void Win32CharacterWindow::StopAnimationTimer() { KillTimer(hwnd_, kAnimationTimerId); }

// The handles are cleared after deletion, so a repeated call, such as the destructor's after
// ReleasePicture, does nothing.
void Win32CharacterWindow::DeletePicture() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  if (palette_ != nullptr) DeleteObject(palette_);
  bitmap_ = nullptr;
  palette_ = nullptr;
}

// Also forgets what was shown, so the next SetComposition is not compared with a picture that is
// gone.
void Win32CharacterWindow::ReleasePicture() {
  DeletePicture();
  shown_ = {};
  shownText_ = {};
}

void Win32CharacterWindow::SetComposition(const Composition& composition, const TextState& text) {
  // The window already holds this picture, outline and text (an animation
  // frame that changed nothing visible): nothing to rebuild.
  if (bitmap_ != nullptr && regionFactor_ == factor_ && composition.region == shown_.region &&
      SamePicture(composition.picture, shown_.picture) && SameText(text, shownText_))
    return;
  ++rebuilds_;
  BuildPicture(composition, text);
  shown_ = composition;
  shownText_ = text;
}

void Win32CharacterWindow::BuildPicture(const Composition& composition, const TextState& text) {
  HDC windowDc = GetDC(hwnd_);
  HDC memory = CreateCompatibleDC(windowDc);
  DeletePicture();
  bitmap_ = CreatePictureBitmap(windowDc, composition.picture, factor_);
  palette_ = CreatePicturePalette(composition.picture);
  if (bitmap_ != nullptr) {
    HPALETTE oldPalette = palette_ != nullptr ? SelectPalette(memory, palette_, TRUE) : nullptr;
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap_);
    DrawCharacterText(memory, text);
    SelectObject(memory, oldBitmap);
    if (palette_ != nullptr) SelectPalette(memory, oldPalette, TRUE);
  }
  DeleteDC(memory);
  ReleaseDC(hwnd_, windowDc);
  if (composition.region != shown_.region || !regionSet_ || regionFactor_ != factor_) {
    // The system owns the region from here on; setting it redraws the window.
    SetWindowRgn(hwnd_, CreateOutline(composition.region, factor_), TRUE);
    regionSet_ = true;
    regionFactor_ = factor_;
  } else {
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
}

void Win32CharacterWindow::DrawCharacterText(HDC dc, const TextState& text) const {
  if (text.text.empty()) return;
  HFONT font = CreateCharacterFont(text, textDpi_, factor_);
  const HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
  const bool colored = text.textColor != kTextColorDefault;
  const COLORREF oldColor = colored ? SetTextColor(dc, text.textColor) : 0;
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  // The text rectangle replaces any clipping.
  RECT area = ScaledRect(text.textRect, factor_);
  HRGN clip = CreateRectRgn(area.left, area.top, area.right, area.bottom);
  SelectClipRgn(dc, clip);

  DrawCharacterTextIn(dc, text, area, CharacterTextFlags(text.textFormat));

  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
  SetBkMode(dc, oldMode);
  if (colored) SetTextColor(dc, oldColor);
  if (font != nullptr) {
    SelectObject(dc, oldFont);
    DeleteObject(font);
  }
}

bool Win32CharacterWindow::IsVisible() const { return IsWindowVisible(hwnd_) != FALSE; }

// Shows the window without activating it, so the keyboard focus stays where it was.
void Win32CharacterWindow::Show() { ShowWindow(hwnd_, SW_SHOWNA); }

void Win32CharacterWindow::Hide() { ShowWindow(hwnd_, SW_HIDE); }

void Win32CharacterWindow::Place(const WindowPlacement& placement) {
  // Neither moved nor resized: the picture change that asked for it has
  // already been repainted.
  if (!placement.move && !placement.resize) return;
  ++placements_;
  UINT flags = kPlaceFlags;
  if (!placement.move) flags |= SWP_NOMOVE;
  if (!placement.resize) flags |= SWP_NOSIZE;
  if (placement.move) {
    moduleX_ = placement.x;
    moduleY_ = placement.y;
  }
  if (placement.resize) {
    moduleWidth_ = placement.width;
    moduleHeight_ = placement.height;
  }
  const POINT p = ScreenPosition(placement.x, placement.y);
  SetWindowPos(hwnd_, nullptr, p.x, p.y, Scaled(placement.width, factor_),
               Scaled(placement.height, factor_), flags);
}

void Win32CharacterWindow::MoveTopmost(int32_t x, int32_t y) {
  ++topmostMoves_;
  moduleX_ = x;
  moduleY_ = y;
  const POINT p = ScreenPosition(x, y);
  SetWindowPos(hwnd_, HWND_TOPMOST, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// Posted, not sent: the call returns at once, and the main window handles the notice from its
// message loop.
void Win32CharacterWindow::PostModuleLoaded() { PostMessageW(mainWindow_, kMsgModuleLoaded, 0, 0); }

}  // namespace pellamy
