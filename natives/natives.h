#pragma once
#include "engine/native_table.h"
#include "natives/native_catalog.h"

namespace pellamy {

// Registers the natives of one family under their ids from the list.
void RegisterFamilyNatives(NativeTable& table, NativeFamily family);

// Every native of the list.
void RegisterAllNatives(NativeTable& table);

}  // namespace pellamy
