#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstring>
#include <vector>

#include "host/collate.h"
#include "host/text.h"

namespace pellamy {

namespace {

// ICU's collator for the environment's locale. The C and POSIX locales map
// to ICU's POSIX collation, which orders by code point (all capitals before
// all small letters); the root collation stands in for them, so that a user
// without a configured language still gets dictionary order.
class IcuCollate final : public CollateService {
 public:
  IcuCollate() {
    UErrorCode status = U_ZERO_ERROR;
    const char* locale = uloc_getDefault();
    if (!locale || std::strncmp(locale, "en_US_POSIX", 11) == 0 || std::strcmp(locale, "c") == 0)
      locale = "";
    collator_ = ucol_open(locale, &status);
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      collator_ = ucol_open("", &status);
    }
    if (U_FAILURE(status)) collator_ = nullptr;
  }
  ~IcuCollate() override {
    if (collator_) ucol_close(collator_);
  }

  int32_t Compare(const std::string& a, const std::string& b) override {
    std::string ua = Cp932ToUtf8(a);
    std::string ub = Cp932ToUtf8(b);
    if (!collator_) return ByteOrder(ua, ub);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult order = ucol_strcollUTF8(collator_, ua.data(), static_cast<int32_t>(ua.size()),
                                              ub.data(), static_cast<int32_t>(ub.size()), &status);
    if (U_FAILURE(status)) return ByteOrder(ua, ub);
    return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
  }

 private:
  static int32_t ByteOrder(const std::string& a, const std::string& b) {
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }

  UCollator* collator_ = nullptr;
};

}  // namespace

CollateService& PlatformCollate() {
  static IcuCollate collate;
  return collate;
}

}  // namespace pellamy
