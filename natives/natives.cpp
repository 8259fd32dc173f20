#include "natives/natives.h"

namespace pellamy {

void RegisterAllNatives(NativeTable& table) {
  RegisterStringNatives(table);
  RegisterMathNatives(table);
  RegisterFormatNatives(table);
}

}  // namespace pellamy
