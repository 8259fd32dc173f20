#pragma once
#include <cstdint>
#include <string>

namespace pellamy {

// Comparison of two cp932 texts by the user's locale: case-sensitive, with the
// order of that locale's collation rather than of the byte values. The sign
// convention is the platform comparison's: negative when a sorts before b,
// 0 when the collation counts them equal, positive when a sorts after b.
class CollateService {
 public:
  virtual ~CollateService() = default;
  virtual int32_t Compare(const std::string& a, const std::string& b) = 0;
};

}  // namespace pellamy
