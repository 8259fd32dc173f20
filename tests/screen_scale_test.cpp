// Module pixels on a scaled screen: the whole factor a scale rounds to, the
// division of screen coordinates, the way back onto a target's edge, and
// the desktop as a module sees it.
#include <gtest/gtest.h>

#include <cmath>

#include "host/headless/headless_desktop.h"
#include "host/portable/screen_scale.h"

namespace pellamy {
namespace {

TEST(WholeScaleFactor, RoundsHalvesUpAndNeverGoesBelowOne) {
  const struct {
    double scale;
    int32_t factor;
  } cases[] = {{1.0, 1}, {1.25, 1}, {1.49, 1}, {1.5, 2}, {1.75, 2}, {2.0, 2},
               {2.5, 3}, {3.0, 3},  {0.5, 1},  {0.0, 1}, {-2.0, 1}, {std::nan(""), 1}};
  for (const auto& c : cases) EXPECT_EQ(WholeScaleFactor(c.scale), c.factor) << c.scale;
}

TEST(ToModulePixels, GivesEveryScreenPixelOfASquareItsModulePixel) {
  const struct {
    int32_t screen, factor, module;
  } cases[] = {{0, 2, 0},   {1, 2, 0},   {2, 2, 1}, {301, 2, 150}, {-1, 2, -1},
               {-2, 2, -1}, {-3, 2, -2}, {8, 3, 2}, {-7, 3, -3},   {301, 1, 301}};
  for (const auto& c : cases)
    EXPECT_EQ(ToModulePixels(c.screen, c.factor), c.module) << c.screen << " / " << c.factor;
  EXPECT_EQ(ToModulePixels(Rect{-3, 1, 605, 451}, 2), (Rect{-2, 0, 302, 225}));
}

// A position the session makes of a target's edge in module pixels and
// the module's offset lands on the edge's screen pixel plus the offset
// times the factor, for even and odd edges alike.
TEST(ToScreenPixels, KeepsTheTargetsEdgeExactAndScalesTheOffset) {
  for (int32_t factor : {1, 2, 3}) {
    for (int32_t edge : {-301, -2, 0, 1, 300, 301, 605}) {
      for (int32_t offset : {-120, -1, 0, 7}) {
        const int32_t module = ToModulePixels(edge, factor) + offset;
        EXPECT_EQ(ToScreenPixels(module, edge, factor), edge + offset * factor)
            << "factor " << factor << ", edge " << edge << ", offset " << offset;
      }
    }
  }
}

TEST(ScaledDesktop, AnswersInModulePixelsAndPassesTheRestOn) {
  HeadlessDesktop device(1920, 1080);
  const WindowHandle target = device.AddWindow("Target", "a target", Rect{201, 151, 605, 476});
  const WindowHandle taskbar = device.AddWindow(kTaskbarWindowClass, "", Rect{0, 1040, 1920, 1080});
  device.SetForeground(target);
  device.cursor = ScreenPoint{1001, -3};
  ScaledDesktop desktop(device, 2);

  Rect rect;
  ASSERT_TRUE(desktop.WindowRect(target, rect));
  EXPECT_EQ(rect, (Rect{100, 75, 302, 238}));
  EXPECT_FALSE(desktop.WindowRect(0x7777, rect));
  int32_t width = 0, height = 0;
  desktop.ScreenSize(width, height);
  EXPECT_EQ(width, 960);
  EXPECT_EQ(height, 540);
  desktop.FullScreenClientSize(width, height);
  EXPECT_EQ(width, 960);
  ScreenPoint point;
  ASSERT_TRUE(desktop.CursorPosition(point));
  EXPECT_EQ(point, (ScreenPoint{500, -2}));
  ASSERT_TRUE(desktop.TaskbarPosition(rect));
  EXPECT_EQ(rect, (Rect{0, 520, 960, 540}));

  EXPECT_EQ(desktop.ForegroundWindow(), target);
  EXPECT_EQ(desktop.FindTopWindow(kTaskbarWindowClass, ""), taskbar);
  std::string name;
  ASSERT_TRUE(desktop.ClassName(target, name));
  EXPECT_EQ(name, "Target");
  EXPECT_EQ(&desktop.Device(), &device);
}

}  // namespace
}  // namespace pellamy
