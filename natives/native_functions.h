#pragma once
#include "engine/native_table.h"

namespace pellamy {

class ScriptEngine;

// One function per row of the list, named as the row names it; the family's
// source defines it. natives.cpp registers them by their rows, so a native is
// its row plus this function.
namespace natives {
#define PELLAMY_NATIVE(id, name, family, result, args) \
  void name(ScriptEngine& e, Cursor& c, CallFrame* f);
#include "natives/native_list.h"
#undef PELLAMY_NATIVE
}  // namespace natives

}  // namespace pellamy
