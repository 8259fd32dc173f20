#pragma once
#include <cstdint>
#include <vector>

namespace pellamy {

// The buttons of a message box style, as the Windows family lays them out:
// their answer ids (kIdOk, ...) from left to right, the one that has the
// focus first, and the answer that Esc or closing the box gives (0 when the
// box cannot be closed that way: it has neither a Cancel button nor OK
// alone). An unknown button set shows OK.
struct MessageBoxButtons {
  std::vector<int32_t> answers;
  int32_t defaultAnswer = 0;
  int32_t escapeAnswer = 0;
};

MessageBoxButtons ButtonsForStyle(uint32_t style);

}  // namespace pellamy
