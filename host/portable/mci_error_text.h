#pragma once
#include <cstdint>
#include <string>

namespace pellamy {

// The platform's text (English system) for a media error code that a
// service of ours gives; false, text empty, for any other code.
bool MciErrorText(uint32_t code, std::string& text);

}  // namespace pellamy
