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
  RegisterCharacterNatives(table);
  RegisterSettingsNatives(table);
  RegisterMenuNatives(table);
  RegisterTextNatives(table);
}

}  // namespace pellamy
