#include <windows.h>

#include "host/collate.h"

namespace pellamy {

namespace {

// The platform's own comparison: the user's default locale, case-sensitive,
// texts taken as ANSI bytes. Module texts are cp932, so a system whose ANSI
// code page is another one compares them as that page's characters, as the
// platform always has.
class Win32Collate final : public CollateService {
 public:
  int32_t Compare(const std::string& a, const std::string& b) override {
    return lstrcmpA(a.c_str(), b.c_str());
  }
};

}  // namespace

CollateService& PlatformCollate() {
  static Win32Collate collate;
  return collate;
}

}  // namespace pellamy
