#include "natives/natives.h"

namespace pellamy {

void RegisterAllNatives(NativeTable& table) {
  RegisterStringNatives(table);
  RegisterMathNatives(table);
  RegisterFormatNatives(table);
  RegisterDialogNatives(table);
  RegisterWindowNatives(table);
  RegisterSoundNatives(table);
  RegisterMediaNatives(table);
}

}  // namespace pellamy
