/*
 * Compares two cp932 texts by the sorting rules of the default locale, through an ICU collator
 * that the constructor opens and the destructor closes. Both texts become UTF-8 first; without a
 * collator, or when ICU fails, their byte order decides.
 */
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstring>

#include "host/posix/system_services_posix.h"
#include "host/text.h"

namespace pellamy {
namespace {

// For UTF-8, byte order is also code point order. The sign is reduced to -1, 0 or 1 to match the
// collator's branch.
int32_t ByteOrder(const std::string& a, const std::string& b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

IcuCollate::IcuCollate() {
  UErrorCode status = U_ZERO_ERROR;
  const char* locale = uloc_getDefault();
  // These names stand for the plain C locale, not a user's language, so they are replaced before
  // the collator is opened.
  if (!locale || std::strncmp(locale, "en_US_POSIX", 11) == 0 || std::strcmp(locale, "c") == 0)
    locale = "";
  collator_ = ucol_open(locale, &status);
  if (U_FAILURE(status)) {
    // ICU functions do nothing when handed a failed status, so it must be reset before the second
    // try.
    status = U_ZERO_ERROR;
    collator_ = ucol_open("", &status);
  }
  if (U_FAILURE(status)) collator_ = nullptr;
}

IcuCollate::~IcuCollate() {
  if (collator_) ucol_close(collator_);
}

int32_t IcuCollate::Compare(const std::string& a, const std::string& b) {
  std::string ua = Cp932ToUtf8(a);
  std::string ub = Cp932ToUtf8(b);
  if (!collator_) return ByteOrder(ua, ub);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult order = ucol_strcollUTF8(collator_, ua.data(), static_cast<int32_t>(ua.size()),
                                            ub.data(), static_cast<int32_t>(ub.size()), &status);
  if (U_FAILURE(status)) return ByteOrder(ua, ub);
  return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}

}  // namespace pellamy
