#pragma once
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "app/live_reload.h"
#include "app/module_trust.h"
#include "app/unsaved_settings.h"
#include "app/win32/host_dialogs.h"
#include "character/module_session.h"
#include "character/win32/character_window_win32.h"
#include "host/win32/message_window.h"
#include "host/win32/win32_host.h"

namespace pellamy {

// The hidden main window: it owns the notification-area icon and its popup
// menu, the host's dialogs and the character window. It is never shown;
// destroying it ends the program.
class MainWindow : public MessageWindow<MainWindow> {
 public:
  MainWindow(ModuleSession& session, ModuleTrust& trust, Win32Host& host, std::string settingsPath);
  virtual ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Registers the class and creates the window, which adds the icon and
  // creates the character window; that one loads commandLine as a module
  // path when it is not empty. With a watched source (live reload) the
  // module is built from it instead, and built and loaded again whenever
  // the source or its files change, and may run programs without asking,
  // as the user's own. False when either window could not be made.
  bool Create(const std::string& commandLine, const std::string& watchedSource = {});

 private:
  friend class MessageWindow<MainWindow>;
  struct Creation;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  LRESULT OnCreate(const Creation& creation);
  void OnDestroy();
  void OnQueryEndSession();
  void OnDisplayChange(LPARAM lParam);
  void OnCommand(UINT id);
  void OnTrayIcon(LPARAM mouseMessage);
  void OnModuleLoaded();
  void DrawAtScale(int32_t scale);

  void AddTrayIcon();
  void DeleteTrayIcon();
  void ShowTrayMenu();
  void FillRecentModules(HMENU recent);
  void ChangeModule();
  void LoadRecentModule(UINT index);
  void ShowAboutModule();
  AboutContents::Trust TrustRow(const std::string& modulePath);
  void BuildWatchedSource();
  void OnWatchBuilt();
  void ShowTrayNotice(const std::wstring& title, const std::wstring& text, DWORD icon = NIIF_ERROR);
  void TellUnsavedSettings();

  ModuleSession& session_;
  ModuleTrust& trust_;
  Win32Host& host_;
  std::string settingsPath_;
  std::unique_ptr<Win32CharacterWindow> characterWindow_;
  std::unique_ptr<LiveReload> reload_;
  UnsavedSettingsNotice unsaved_;
};

}  // namespace pellamy
