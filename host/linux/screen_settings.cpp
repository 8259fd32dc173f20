/*
 * Works out how many screen pixels make one module pixel, and the text resolution that goes with
 * it. A snapshot of the toolkit's two environment variables is taken once; KeptToolkitScale parses
 * it into a factor, and ScaleOfScreen prefers that factor to the one from the logical DPI.
 * KeepToolkitScaleVariables has to run before the variables are changed, and before
 * KeptToolkitScale, which otherwise returns 0.
 */
#include "host/linux/screen_settings.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "host/portable/screen_scale.h"

namespace pellamy {
namespace {

constexpr double kUsualDpi = 96.0;

std::optional<double> Number(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // Trailing characters, zero, negatives and NaN are refused; the negated comparison is what
  // catches NaN.
  if (end == copy.c_str() || *end != '\0' || !(value > 0.0)) return std::nullopt;
  return value;
}

// The entry of a factor list that belongs to the screen.
std::optional<double> ScreenEntry(std::string_view list, const std::string& name, int index) {
  int position = 0;
  while (!list.empty()) {
    const size_t end = list.find_first_of(";,");
    const std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    const size_t equals = entry.find('=');
    if (equals != std::string_view::npos) {
      if (entry.substr(0, equals) == name) return Number(entry.substr(equals + 1));
    } else if (position == index) {
      return Number(entry);
    }
    // Named entries count as a position too: in "DP-1=2;1.5" the 1.5 belongs to index 1.
    ++position;
  }
  return std::nullopt;
}

struct KeptVariables {
  bool kept = false;
  std::string screenFactors;
  std::string scaleFactor;
  bool hasScreenFactors = false;
  bool hasScaleFactor = false;
};

KeptVariables& Kept() {
  static KeptVariables kept;
  return kept;
}

}  // namespace

double ToolkitScale(const char* screenFactors, const char* scaleFactor,
                    const std::string& screenName, int screenIndex) {
  std::optional<double> screen;
  if (screenFactors != nullptr) screen = ScreenEntry(screenFactors, screenName, screenIndex);
  std::optional<double> all;
  if (scaleFactor != nullptr) all = Number(scaleFactor);
  if (!screen && !all) return 0.0;
  // A side that is missing counts as 1: entry 2 with a global 1.5 gives 3.0, entry 2 alone gives
  // 2.0.
  return screen.value_or(1.0) * all.value_or(1.0);
}

ScreenScale ScaleOfScreen(double toolkitScale, double logicalDpi) {
  if (!(logicalDpi > 0.0)) logicalDpi = kUsualDpi;
  const int32_t dpiFactor = WholeScaleFactor(logicalDpi / kUsualDpi);
  ScreenScale scale;
  scale.factor = toolkitScale > 0.0 ? WholeScaleFactor(toolkitScale) : dpiFactor;
  // Divides by the DPI's own factor even when the toolkit's was chosen: 192 dpi with a dpiFactor
  // of 2 gives 96.
  scale.textDpi = static_cast<int32_t>(std::lround(logicalDpi / dpiFactor));
  return scale;
}

void KeepToolkitScaleVariables() {
  KeptVariables& kept = Kept();
  if (kept.kept) return;
  kept.kept = true;
  if (const char* value = std::getenv("QT_SCREEN_SCALE_FACTORS")) {
    kept.hasScreenFactors = true;
    kept.screenFactors = value;
  }
  if (const char* value = std::getenv("QT_SCALE_FACTOR")) {
    kept.hasScaleFactor = true;
    kept.scaleFactor = value;
  }
}

double KeptToolkitScale(const std::string& screenName, int screenIndex) {
  const KeptVariables& kept = Kept();
  return ToolkitScale(kept.hasScreenFactors ? kept.screenFactors.c_str() : nullptr,
                      kept.hasScaleFactor ? kept.scaleFactor.c_str() : nullptr, screenName,
                      screenIndex);
}

}  // namespace pellamy
