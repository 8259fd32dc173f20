/*
 * Expands the native list so that each row becomes one Register call pairing its id with the
 * function of its name; filtering by family happens at run time.
 */
#include "natives/natives.h"

#include "natives/native_functions.h"

namespace pellamy {

void RegisterFamilyNatives(NativeTable& table, NativeFamily family) {
#define PELLAMY_NATIVE(id, name, rowFamily, result, args) \
  if (family == NativeFamily::rowFamily) table.Register(id, natives::name);
#include "natives/native_list.h"
#undef PELLAMY_NATIVE
}

void RegisterAllNatives(NativeTable& table) {
#define PELLAMY_NATIVE(id, name, family, result, args) table.Register(id, natives::name);
#include "natives/native_list.h"
#undef PELLAMY_NATIVE
}

}  // namespace pellamy
