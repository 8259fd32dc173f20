#pragma once
#include <QString>
#include <string>

#include "host/text.h"

namespace pellamy {

// A module's cp932 text as Qt shows it.
inline QString FromCp932(const std::string& text) {
  return QString::fromStdString(Cp932ToUtf8(text));
}

}  // namespace pellamy
