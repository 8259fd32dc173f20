#pragma once
#include <utility>

#include "engine/native_table.h"
#include "natives/native_catalog.h"

namespace pellamy {

// Each family registers its natives under their ids from the list.
inline void RegisterNative(NativeTable& table, NativeId id, NativeFunction fn) {
  table.Register(ToInt(id), std::move(fn));
}

void RegisterStringNatives(NativeTable& table);
void RegisterMathNatives(NativeTable& table);
void RegisterFormatNatives(NativeTable& table);
void RegisterDialogNatives(NativeTable& table);
void RegisterWindowNatives(NativeTable& table);
void RegisterSoundNatives(NativeTable& table);
void RegisterMediaNatives(NativeTable& table);
void RegisterCharacterNatives(NativeTable& table);
void RegisterSettingsNatives(NativeTable& table);
void RegisterMenuNatives(NativeTable& table);
void RegisterTextNatives(NativeTable& table);

// Every family that is built into this program.
void RegisterAllNatives(NativeTable& table);

}  // namespace pellamy
