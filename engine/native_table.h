#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/call_frame.h"

namespace pellamy {

class ScriptEngine;

// A position in the token stream: the byte offset of a word from the first
// byte of the module image. Natives receive the caller's cursor pointing at
// their first argument and advance it by reading through the engine's
// native interface (EvalInt, RefIntVar, ...).
using Cursor = uint32_t;

// A native operation. It reads exactly the arguments the stream holds for
// it, in order, on every path; stores its result, if any, with a result
// setter; and never fails the run.
using NativeFunction = std::function<void(ScriptEngine&, Cursor&, CallFrame*)>;

// The engine's one map from native id to native. Lookups of small ids go
// through a dense index so that a call costs no tree search.
class NativeTable {
 public:
  // Registers or replaces the native of that id.
  void Register(int32_t id, NativeFunction fn);
  // nullptr when the id is not in the table.
  const NativeFunction* Find(int32_t id) const {
    if (id >= 0 && static_cast<uint32_t>(id) < dense_.size())
      return dense_[static_cast<size_t>(id)];
    return FindSparse(id);
  }
  size_t Size() const { return map_.size(); }
  // Every registered id, ascending.
  std::vector<int32_t> Ids() const;

 private:
  static constexpr int32_t kDenseLimit = 1024;
  const NativeFunction* FindSparse(int32_t id) const;

  std::map<int32_t, NativeFunction> map_;
  std::vector<const NativeFunction*> dense_;
};

// What a family of natives keeps with one engine between calls (the media
// natives' open devices). The engine owns it from the family's first use
// until the module is released: Release runs then, while the module image
// is still there, so that what plays from the image ends before it goes.
class NativeState {
 public:
  virtual ~NativeState() = default;
  virtual void Release(ScriptEngine& engine) = 0;
};

}  // namespace pellamy
