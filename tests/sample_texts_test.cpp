// Every text the samples show fits its rectangle whole, as each host lays
// it out: the Linux host with Qt (on its offscreen platform), pellamy.exe
// with GDI (under Wine, with the fonts of the test prefix). The drawing cuts
// what does not fit: a greeting of Sprout's was shown as "ce to see yo".
// The samples are run as the host runs them, through every event that makes
// them speak: clicks (with counts that end in 0 and large ones), each menu
// command, and the greeting's every choice.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "character/win32/character_text_win32.h"
#else
#include <QGuiApplication>

#include "character/linux/character_text.h"
#endif
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "character/headless/headless_character_window.h"
#include "character/module_session.h"
#include "engine/script_engine.h"
#include "host/headless/headless_host.h"
#include "host/text.h"
#include "natives/random_source.h"
#include "tests/support/scratch_folder.h"

namespace pellamy {
namespace {

namespace fs = std::filesystem;

// The dots per inch of the host's screens as the tests' X display has them.
constexpr int kDotsPerInch = 96;

using Shown =
    std::tuple<std::string, int32_t, int32_t, int32_t, int32_t, std::string, int32_t, uint32_t>;

Shown Key(const TextState& t) {
  return {t.text,     t.textRect.left, t.textRect.top, t.textRect.right, t.textRect.bottom,
          t.textFace, t.textPointSize, t.textFormat};
}

// What the module shows after every event of a run: its menu's every
// command, clicks, and menu choices again with the counts a settings file
// can bring back.
std::set<Shown> TextsOf(const fs::path& module, const fs::path& folder, int32_t clicks) {
  std::set<Shown> shown;
  HeadlessHost host;
  host.dialogs.stream = nullptr;
  host.console.stream = nullptr;
  host.processes.stream = nullptr;
  const std::string settings = (folder / ("pellamy-" + std::to_string(clicks) + ".ini")).string();
  ModuleSession session(host.Services(), settings);
  HeadlessCharacterWindow window;
  session.SetCharacterWindow(&window);
  session.SetLanguage(UiLanguage::English);
  session.SetEventObserver([&shown](const char*, const ScriptEngine& engine) {
    if (!engine.Text().text.empty()) shown.insert(Key(engine.Text()));
  });
  host.profile.WriteString(settings, "Sprout", "Clicks", std::to_string(clicks));
  host.profile.WriteString(settings, "Lantern", "Clicks", std::to_string(clicks));
  const WindowHandle target = host.desktop.AddWindow("Notepad", "memo", Rect{200, 150, 840, 630});
  host.desktop.SetForeground(target);
  session.LoadModule(module.string());
  for (int tick = 0; tick < 30; ++tick) {
    session.TrackingTick();
    session.AnimationTick();
  }
  // Every command of the menus the module can show, a few times each, with
  // ticks between so that each text is shown and timed out.
  for (uint32_t command = 100; command < 140; ++command) {
    for (int again = 0; again < 2; ++again) {
      session.MenuCommand(0, command, 0);
      for (int tick = 0; tick < 12; ++tick) session.AnimationTick();
    }
  }
  for (int click = 0; click < 25; ++click) {
    session.CharacterClick(kButtonLeft, false, 60, 60);
    session.AnimationTick();
  }
  session.UnloadModule();
  return shown;
}

// The host's text layout, ready to measure: on Linux an application of
// Qt's offscreen platform (one per process); GDI needs nothing.
void StartTextLayout() {
#ifndef _WIN32
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "sample_texts_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication application(argc, argv);
#endif
}

// The measure itself refuses what the drawing would cut: a line wider than
// its rectangle, lines broken between words below its bottom, a word wider
// than a line.
TEST(SampleTexts, TheMeasureRefusesTextWiderOrTallerThanItsRectangle) {
  StartTextLayout();
  constexpr uint32_t kCenterMiddleOneLine = 0x1 | 0x4 | 0x20;
  struct Case {
    const char* text;
    int32_t width, height;
    uint32_t format;
    bool fits;
  };
  for (const Case& c :
       {Case{"Nice to see you.", 96, 20, kCenterMiddleOneLine, true},
        Case{"Nice to see you.", 40, 20, kCenterMiddleOneLine, false},
        Case{"one two three four five six", 60, 20, 0, false}, Case{"one two", 60, 60, 0, true},
        Case{"Unbreakablewordsarewide", 30, 200, 0, false}, Case{"", 0, 0, 0, true}}) {
    TextState text;
    text.text = c.text;
    text.textRect = Rect{10, 2, 10 + c.width, 2 + c.height};
    text.textFace = "Tahoma";
    text.textPointSize = 8;
    text.textFormat = c.format;
    int32_t width = 0, height = 0;
    EXPECT_EQ(CharacterTextFits(text, kDotsPerInch, &width, &height), c.fits)
        << "\"" << c.text << "\" in " << c.width << " x " << c.height << " needs " << width << " x "
        << height;
  }
}

TEST(SampleTexts, EveryTextASampleShowsFitsItsRectangle) {
  StartTextLayout();
  test::ScratchFolder scratch{"sample-texts"};
  for (const char* sample : {"sample.plw", "lantern.plw"}) {
    const fs::path module = fs::path(PELLAMY_SAMPLES) / sample;
    ASSERT_TRUE(fs::exists(module)) << module;
    std::set<Shown> shown;
    // Seeds enough for every choice of a random greeting; counts of clicks
    // from none to five digits.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SeedRandom(seed);
      for (int32_t clicks : {0, 9, 99999}) shown.merge(TextsOf(module, scratch.path(), clicks));
    }
    // Sprout speaks; Lantern shows no text.
    if (std::string(sample) == "sample.plw") {
      EXPECT_FALSE(shown.empty()) << "Sprout said nothing";
    }
    for (const Shown& s : shown) {
      TextState text;
      std::tie(text.text, text.textRect.left, text.textRect.top, text.textRect.right,
               text.textRect.bottom, text.textFace, text.textPointSize, text.textFormat) = s;
      int32_t width = 0, height = 0;
      EXPECT_TRUE(CharacterTextFits(text, kDotsPerInch, &width, &height))
          << sample << ": \"" << Cp932ToUtf8(text.text) << "\" needs " << width << " x " << height
          << " and its rectangle is " << text.textRect.right - text.textRect.left << " x "
          << text.textRect.bottom - text.textRect.top;
    }
  }
}

}  // namespace
}  // namespace pellamy
