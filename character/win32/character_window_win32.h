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
// what to show and calls back through the CharacterWindow interface.
class Win32CharacterWindow final : public CharacterWindow,
                                   public MessageWindow<Win32CharacterWindow> {
 public:
  // mainWindow receives the module-loaded notice; owners learns the
  // window's handle once it exists.
  Win32CharacterWindow(ModuleSession& session, HWND mainWindow, Win32Owners& owners);
  ~Win32CharacterWindow() override;
  Win32CharacterWindow(const Win32CharacterWindow&) = delete;
  Win32CharacterWindow& operator=(const Win32CharacterWindow&) = delete;

  // Registers the class and creates the window hidden at (0, 0), 32 x 32;
  // its creation starts the tracking timer and loads startupModule when it
  // is not empty. False when the window could not be created.
  bool Create(const std::wstring& title, const std::string& startupModule);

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

  void DeletePicture();
  void DrawCharacterText(HDC dc, const TextState& text) const;

  ModuleSession& session_;
  HWND mainWindow_;
  Win32Owners& owners_;
  UINT countersMessage_ = 0;
  HBITMAP bitmap_ = nullptr;
  HPALETTE palette_ = nullptr;
  bool trackingTimer_ = false;
  // What the window shows: the last composition and text taken, and whether
  // a region has been set since the window was created.
  Composition shown_;
  TextState shownText_;
  bool regionSet_ = false;

  uint32_t rebuilds_ = 0;
  uint32_t placements_ = 0;
  uint32_t topmostMoves_ = 0;
};

}  // namespace pellamy
