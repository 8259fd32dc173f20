#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// ==== Events ================================================================
//  X(Name, place, slot, arguments, byReference)
//    Name         the event as the language names it, after "On"
//    place, slot  Program: the slot-th word of the program header;
//                 Table: the slot-th entry of the event table
//    arguments    how many integers the host passes
//    byReference  the host passes its argument by reference (OnLoad's flag)
// ============================================================================
#define PELLAMY_EVENTS(X)                 \
  X(Init, Table, 0, 0, false)             \
  X(Load, Program, 0, 1, true)            \
  X(Unload, Program, 1, 0, false)         \
  X(Interval, Program, 2, 0, false)       \
  X(Click, Table, 1, 3, false)            \
  X(DblClick, Table, 2, 3, false)         \
  X(TargetChanging, Table, 3, 1, false)   \
  X(TargetChanged, Table, 4, 1, false)    \
  X(TargetMoving, Table, 5, 0, false)     \
  X(TargetMoved, Table, 6, 0, false)      \
  X(MenuItemSelected, Table, 7, 2, false) \
  X(SystemClick, Table, 8, 3, false)

namespace pellamy::fmt {

// The program header's words (byte offsets) and the event table's entries:
// kProgOnLoad .., kEventInit, kEventClick ..
#define PELLAMY_EVENT_CONSTANT_Program(name, slot) inline constexpr size_t kProgOn##name = (slot)*4;
#define PELLAMY_EVENT_CONSTANT_Table(name, slot) inline constexpr int32_t kEvent##name = slot;
#define PELLAMY_EVENT_CONSTANT(name, place, slot, ...) PELLAMY_EVENT_CONSTANT_##place(name, slot)
PELLAMY_EVENTS(PELLAMY_EVENT_CONSTANT)
#undef PELLAMY_EVENT_CONSTANT
#undef PELLAMY_EVENT_CONSTANT_Table
#undef PELLAMY_EVENT_CONSTANT_Program

enum class EventPlace : uint8_t { Program, Table };

struct EventRow {
  std::string_view name;  // a literal: name.data() ends with NUL
  EventPlace place;
  int32_t slot;
  int32_t arguments;
  bool byReference;
};

inline constexpr EventRow kEvents[] = {
#define PELLAMY_EVENT_ROW(name, place, slot, arguments, byReference) \
  {"On" #name, EventPlace::place, slot, arguments, byReference},
    PELLAMY_EVENTS(PELLAMY_EVENT_ROW)
#undef PELLAMY_EVENT_ROW
};

inline constexpr int32_t CountEvents(EventPlace place) {
  int32_t n = 0;
  for (const EventRow& e : kEvents) n += e.place == place ? 1 : 0;
  return n;
}
inline constexpr int32_t kProgramEventCount = CountEvents(EventPlace::Program);
inline constexpr int32_t kTableEventCount = CountEvents(EventPlace::Table);

// The event at a slot of a place, nullptr for none.
inline constexpr const EventRow* EventAt(EventPlace place, int32_t slot) {
  for (const EventRow& e : kEvents) {
    if (e.place == place && e.slot == slot) return &e;
  }
  return nullptr;
}

static_assert(
    [] {
      for (EventPlace place : {EventPlace::Program, EventPlace::Table}) {
        for (int32_t slot = 0; slot < CountEvents(place); ++slot) {
          int32_t rows = 0;
          for (const EventRow& e : kEvents) rows += e.place == place && e.slot == slot ? 1 : 0;
          if (rows != 1) return false;
        }
      }
      return true;
    }(),
    "each place's slots run from 0, one row each, without a gap");

}  // namespace pellamy::fmt
