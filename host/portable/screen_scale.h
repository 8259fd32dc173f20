#pragma once
#include <cstdint>
#include <string>

#include "host/desktop.h"

namespace pellamy {

// A module works in its own pixels. On a scaled screen each of them is a
// square of factor x factor screen pixels: the character is drawn that
// much larger (nearest neighbour, so pixel art stays sharp), and what the
// module learns of the desktop is divided by the same whole factor.

// The whole factor of a screen scaled by `scale` (2.0 for 200 %): halves
// round up, so 1.5 gives 2 and 1.25 gives 1; never below 1.
int32_t WholeScaleFactor(double scale);

// A screen coordinate in module pixels: rounded down, so that every
// screen pixel of a module pixel's square gives that module pixel.
int32_t ToModulePixels(int32_t screen, int32_t factor);
Rect ToModulePixels(const Rect& screen, int32_t factor);

// The desktop seen in module pixels: rectangles, sizes and the cursor of
// `device` (which answers in screen pixels) divided by the factor; the
// rest passed on.
class ScaledDesktop final : public DesktopService {
 public:
  ScaledDesktop(DesktopService& device, int32_t factor) : device_(&device), factor_(factor) {}

  void Use(DesktopService& device, int32_t factor) {
    device_ = &device;
    factor_ = factor;
  }
  DesktopService& Device() const { return *device_; }
  int32_t Factor() const { return factor_; }

  WindowHandle ForegroundWindow() override { return device_->ForegroundWindow(); }
  WindowHandle DesktopWindow() override { return device_->DesktopWindow(); }
  bool ClassName(WindowHandle window, std::string& name) override {
    return device_->ClassName(window, name);
  }
  bool IsWindowVisible(WindowHandle window) override { return device_->IsWindowVisible(window); }
  bool WindowRect(WindowHandle window, Rect& rect) override;
  bool WindowText(WindowHandle window, std::string& text) override {
    return device_->WindowText(window, text);
  }
  WindowHandle FindTopWindow(const std::string& className, const std::string& title) override {
    return device_->FindTopWindow(className, title);
  }
  void ScreenSize(int32_t& width, int32_t& height) override;
  void FullScreenClientSize(int32_t& width, int32_t& height) override;
  bool CursorPosition(ScreenPoint& point) override;
  bool TaskbarPosition(Rect& rect) override;
  uint32_t TaskbarState() override { return device_->TaskbarState(); }
  uint32_t OemCodePage() override { return device_->OemCodePage(); }

 private:
  DesktopService* device_;
  int32_t factor_;
};

// Where a window that the module places at `module` (an edge of the
// target in module pixels plus the module's offsets) goes on the screen:
// that edge of the target in screen pixels plus the offsets times the
// factor, so that the character stays exactly on the edge whatever
// remainder the target's screen position leaves. `edgeScreen` is the
// target's edge in screen pixels.
int32_t ToScreenPixels(int32_t module, int32_t edgeScreen, int32_t factor);

// Both coordinates of such a position, from the target's rectangle in
// screen pixels and the edges it is anchored to.
ScreenPoint ToScreenPosition(ScreenPoint module, const Rect& targetScreen, bool anchorRight,
                             bool anchorBottom, int32_t factor);

}  // namespace pellamy
