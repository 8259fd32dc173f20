#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "character/character_window.h"
#include "character/module_session.h"
#include "host/win32/message_window.h"
#include "host/win32/win32_host.h"

namespace pellamy {

// The shaped, always-on-top window that shows the current module's
// character: a popup tool window whose outline is the union of its images'
// regions. Its messages go to the session's handlers; the session decides
// what to show and calls back through the CharacterWindow interface. On a
// monitor scaled by a whole factor (its DPI over 96, halves rounded up)
// each module pixel is a square of that many screen pixels: the bitmap
// and the outline are enlarged by it, the text drawn at that size,
// positions and sizes become screen pixels and clicks module pixels again.
// The factor follows the window's monitor.
class Win32CharacterWindow final : public CharacterWindow,
                                   public MessageWindow<Win32CharacterWindow> {
 public:
  // mainWindow receives the module-loaded notice; owners learns the
  // window's handle once it exists; screen is the desktop the module sees,
  // whose factor the window sets.
  Win32CharacterWindow(ModuleSession& session, HWND mainWindow, Win32Owners& owners,
                       ScaledDesktop& screen);
  ~Win32CharacterWindow() override;
  Win32CharacterWindow(const Win32CharacterWindow&) = delete;
  Win32CharacterWindow& operator=(const Win32CharacterWindow&) = delete;

  // Registers the class and creates the window hidden at (0, 0), 32 x 32;
  // its creation starts the tracking timer and loads startupModule when it
  // is not empty. False when the window could not be created.
  bool Create(const std::wstring& title, const std::string& startupModule);
  // Screen pixels per module pixel from now on, whatever the monitor's
  // scale (0: the monitor's again). True when the factor changed; the
  // session then has the character drawn again.
  bool ChooseFactor(int32_t factor);

  WindowHandle Handle() const override { return FromHwnd(hwnd_); }
  bool StartAnimationTimer() override;
  void StopAnimationTimer() override;
  void SetComposition(const Composition& composition, const TextState& text) override;
  void ReleasePicture() override;
  bool IsVisible() const override;
  void Show() override;
  void Hide() override;
  void Place(const WindowPlacement& placement) override;
  void MoveTopmost(int32_t x, int32_t y) override;
  void PostModuleLoaded() override;

 private:
  friend class MessageWindow<Win32CharacterWindow>;
  struct Creation;

  static void CALLBACK TrackingTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  LRESULT OnCreate(const Creation& creation);
  void OnDestroy();
  void OnQueryEndSession();
  void OnPaint();
  void OnMouseButton(int32_t button, bool isDouble, LPARAM lParam);
  bool OnQueryNewPalette();
  void OnSystemClick(WPARAM wParam, LPARAM lParam);
  LRESULT OnCountersQuery(WPARAM which) const;
  void OnDpiChanged(UINT dpi);

  void UseDpi(UINT dpi);
  void BuildPicture(const Composition& composition, const TextState& text);
  POINT ScreenPosition(int32_t x, int32_t y) const;
  void DeletePicture();
  void DrawCharacterText(HDC dc, const TextState& text) const;

  ModuleSession& session_;
  HWND mainWindow_;
  Win32Owners& owners_;
  ScaledDesktop& screen_;
  // Screen pixels per module pixel, and the resolution of the module's
  // point sizes in module pixels.
  int32_t factor_ = 1;
  int32_t chosenFactor_ = 0;
  int32_t textDpi_ = 96;
  // Where the session last put the window, in module pixels.
  int32_t moduleX_ = 0, moduleY_ = 0, moduleWidth_ = 0, moduleHeight_ = 0;
  UINT countersMessage_ = 0;
  HBITMAP bitmap_ = nullptr;
  HPALETTE palette_ = nullptr;
  bool trackingTimer_ = false;
  // What the window shows: the last composition and text taken, and whether
  // a region has been set since the window was created.
  Composition shown_;
  TextState shownText_;
  bool regionSet_ = false;
  int32_t regionFactor_ = 1;

  uint32_t rebuilds_ = 0;
  uint32_t placements_ = 0;
  uint32_t topmostMoves_ = 0;
};

}  // namespace pellamy
