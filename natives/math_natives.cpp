// Math natives: real functions, COLORREF colours, random numbers in a range
// and the local date and time.
#include <cstdint>

#include "engine/script_engine.h"
#include "host/clock.h"
#include "natives/native_functions.h"
#include "natives/random_source.h"
#include "natives/real_math.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

constexpr int32_t kColorByte = 0xFF;
constexpr int kGreenShift = 8;
constexpr int kBlueShift = 16;
// A draw of 0 ... 32767 scaled by this lands in 0 ... span (excluded).
constexpr double kDrawScale = 1.0 / 32768.0;

// The real functions take their argument as a double (an integer argument
// converted exactly) and round their answer once to single precision.
template <double (*Function)(double)>
void RealNative(Engine& e, Cursor& c, CallFrame* f) {
  double x = e.EvalReal(c, f);
  e.SetResultReal(static_cast<float>(Function(x)));
}

template <int Shift>
void ColorComponent(Engine& e, Cursor& c, CallFrame* f) {
  uint32_t color = static_cast<uint32_t>(e.EvalInt(c, f));
  e.SetResultInt(static_cast<int32_t>((color >> Shift) & kColorByte));
}

// low + draw * span / 32768, truncated toward zero. Every step is exact in
// double precision (the product is below 2 to the power 47), so the value is
// the same on every build. A reversed range has a negative span and draws
// from the other side; the span wraps like the script's arithmetic.
int32_t DrawInRange(int32_t low, int32_t high) {
  int32_t draw = DrawRandom();
  int32_t span =
      static_cast<int32_t>(static_cast<uint32_t>(high) - static_cast<uint32_t>(low) + 1u);
  double x =
      static_cast<double>(draw) * static_cast<double>(span) * kDrawScale + static_cast<double>(low);
  return TruncateReal(x);
}

}  // namespace

namespace natives {

void MakeColor(Engine& e, Cursor& c, CallFrame* f) {
  int32_t red = e.EvalInt(c, f);
  int32_t green = e.EvalInt(c, f);
  int32_t blue = e.EvalInt(c, f);
  e.SetResultInt((red & kColorByte) | (green & kColorByte) << kGreenShift |
                 (blue & kColorByte) << kBlueShift);
}

void RandomVar(Engine& e, Cursor& c, CallFrame* f) {
  int32_t low = e.EvalInt(c, f);
  int32_t high = e.EvalInt(c, f);
  int32_t value = DrawInRange(low, high);
  // Resolved only after the draw: a subscript that draws again draws second.
  *e.RefIntVar(c, f) = value;
}

void GetDateTime(Engine& e, Cursor& c, CallFrame* f) {
  LocalDateTime now = e.GetHost().clock->LocalNow();
  // Each reference is resolved right before it is stored into.
  for (int32_t value :
       {now.year, now.month, now.day, now.weekday, now.hour, now.minute, now.second})
    *e.RefIntVar(c, f) = value;
}

void Random(Engine& e, Cursor& c, CallFrame* f) {
  int32_t low = e.EvalInt(c, f);
  int32_t high = e.EvalInt(c, f);
  e.SetResultInt(DrawInRange(low, high));
}

void ColorRed(Engine& e, Cursor& c, CallFrame* f) { ColorComponent<0>(e, c, f); }
void ColorGreen(Engine& e, Cursor& c, CallFrame* f) { ColorComponent<kGreenShift>(e, c, f); }
void ColorBlue(Engine& e, Cursor& c, CallFrame* f) { ColorComponent<kBlueShift>(e, c, f); }
void Sin(Engine& e, Cursor& c, CallFrame* f) { RealNative<RealSin>(e, c, f); }
void Cos(Engine& e, Cursor& c, CallFrame* f) { RealNative<RealCos>(e, c, f); }
void Tan(Engine& e, Cursor& c, CallFrame* f) { RealNative<RealTan>(e, c, f); }
void ArcSin(Engine& e, Cursor& c, CallFrame* f) { RealNative<RealArcSin>(e, c, f); }
void ArcCos(Engine& e, Cursor& c, CallFrame* f) { RealNative<RealArcCos>(e, c, f); }
void ArcTan(Engine& e, Cursor& c, CallFrame* f) { RealNative<RealArcTan>(e, c, f); }
void Sqrt(Engine& e, Cursor& c, CallFrame* f) { RealNative<RealSqrt>(e, c, f); }

}  // namespace natives

}  // namespace pellamy
