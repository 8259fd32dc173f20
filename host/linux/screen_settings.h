#pragma once
#include <cstdint>
#include <string>

namespace pellamy {

// The scale of the screen the character is drawn on, from the desktop's
// settings: the toolkit's variables (QT_SCREEN_SCALE_FACTORS, QT_SCALE_FACTOR)
// and the font resolution the desktop publishes (Xft.dpi, as the toolkit's
// logical resolution). The program turns the toolkit's own scaling off, so
// the variables are kept before it does.
struct ScreenScale {
  // Screen pixels per module pixel.
  int32_t factor = 1;
  // The resolution a module's point sizes are read at, in module pixels:
  // the desktop's own with its whole factor taken out.
  int32_t textDpi = 96;
};

// The factor the toolkit's variables give the screen of this name and
// position among the screens: QT_SCREEN_SCALE_FACTORS either lists one
// factor per screen in order or names them ("DP-1=2;HDMI-1=1"), and
// QT_SCALE_FACTOR multiplies every screen's. 0 when neither says anything.
double ToolkitScale(const char* screenFactors, const char* scaleFactor,
                    const std::string& screenName, int screenIndex);

// The screen's scale: the toolkit's factor where given (0: none), else the
// one the logical resolution makes of the usual 96 dots per inch.
ScreenScale ScaleOfScreen(double toolkitScale, double logicalDpi);

// The toolkit's variables as they were when the program started.
void KeepToolkitScaleVariables();
double KeptToolkitScale(const std::string& screenName, int screenIndex);

}  // namespace pellamy
