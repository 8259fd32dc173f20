/*
 * Refuses every PNG file with a message, leaving the size and pixel outputs untouched.
 */
#include "host/png_decoder.h"

namespace pellamy {

bool CanDecodePng() { return false; }

bool DecodePng(const std::vector<uint8_t>&, int32_t, int32_t&, int32_t&, std::vector<uint8_t>&,
               std::string& error) {
  error = "this build has no PNG decoder";
  return false;
}

}  // namespace pellamy
