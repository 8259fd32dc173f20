#include "app/host_rules.h"

#include "app/ui_texts.h"
#include "base/cp932.h"

namespace pellamy {
namespace {

constexpr uint32_t kAccessKeys = 10;

}  // namespace

std::string TrayTipForModule(const std::string& moduleNameCp932) {
  return CutCp932(PELLAMY_TEXT_TIP_PREFIX + moduleNameCp932, kTrayTipMaxBytes);
}

std::string RecentModuleItemText(uint32_t entry, const std::string& moduleNameCp932) {
  // Appended piece by piece: GCC 12 takes "&" + std::string&& at -O3 for an
  // overlapping copy (a false -Wrestrict).
  std::string text(1, '&');
  text += std::to_string(entry % kAccessKeys);
  text += ' ';
  text += moduleNameCp932;
  return text;
}

}  // namespace pellamy
