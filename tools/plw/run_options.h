#pragma once
// What plw run is told on its command line: the timeline of actions and the
// host's answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/rect.h"
#include "host/headless/headless_desktop.h"
#include "host/ui_language.h"

namespace pellamy::plw::run {

// One step of the timeline, in command-line order: time passing, a user's
// action, or a change of the target window.
struct Action {
  enum class Kind {
    Ticks,
    Click,
    DblClick,
    Menu,
    SystemClick,
    MoveTarget,
    HideTarget,
    ShowTarget,
    CloseTarget,
    // The user's next answers, each taken by the first menu, message box or
    // input dialog after it that asks.
    Pick,
    Answer,
    Input
  } kind = Kind::Ticks;
  int32_t button = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t id = 0;    // Menu, Pick: the command; Ticks: how many; Answer: the button
  Rect rect{};       // MoveTarget
  std::string text;  // Input, cp932
};

struct RunOptions {
  std::string module;
  std::string settingsPath;
  bool settingsByDefault = false;  // no --settings: its folders are made as needed
  bool trace = false;
  bool targetActions = false;
  std::vector<Action> actions;
  // Screen pixels per module pixel: the pictures, the window's rectangle,
  // the target and the screen are in screen pixels, clicks in the module's.
  int32_t scale = 1;
  bool screenGiven = false;
  int32_t screenWidth = kDefaultScreenWidth;
  int32_t screenHeight = kDefaultScreenHeight;
  bool targetGiven = false;
  Rect target;
  std::string targetClass = "PlwTarget";
  std::string targetTitle;
  std::optional<std::string> openFile;
  std::string snapshot;
  std::string record;  // an animated PNG of every tick
  struct SnapshotAt {
    int32_t tick;  // after this many ticks of the run
    std::string path;
  };
  std::vector<SnapshotAt> snapshotsAt;
  std::optional<uint32_t> seed;
  int32_t timeoutSeconds = 0;  // 0: runs are not stopped
  bool allowProcesses = false;
  UiLanguage language = SystemUiLanguage();
};

// The command line read into the options; false with the exit status where
// the command ends without a run (help, a usage error, a source for a
// module).
bool ReadCommand(int argc, char** argv, RunOptions& options, int& status);

}  // namespace pellamy::plw::run
