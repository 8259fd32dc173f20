#include "natives/real_math.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace pellamy {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// pi/2 as the nearest double plus the rest.
constexpr double kHalfPiHi = 0x1.921fb54442d18p+0;
constexpr double kHalfPiLo = 0x1.1a62633145c07p-54;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kTwoPi = 0x1.921fb54442d18p+2;

// pi/2 in three parts for the reduction: the first two have 33 significant
// bits, so their products with a quadrant number below 2 to the power 20
// are exact.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kExactReductionLimit = 1.0e6;  // quadrant numbers stay below 2^20

// Reduces x to r in -pi/4 ... pi/4 with x = r + quadrant * pi/2 (quadrant
// modulo 4). Beyond the exact range the angle is first folded into one turn;
// that loses the precision the argument itself no longer has.
double Reduce(double x, int& quadrant) {
  if (std::fabs(x) > kExactReductionLimit) x = std::fmod(x, kTwoPi);
  double k = std::floor(x * kTwoOverPi + 0.5);
  double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
  quadrant = static_cast<int>(static_cast<int64_t>(k) & 3);
  return r;
}

// Taylor series on -pi/4 ... pi/4; the first omitted terms are below 1e-19
// of the result.
double SinKernel(double r) {
  double z = r * r;
  double p = 1.0 / 355687428096000.0;  // 1/17!
  p = p * z - 1.0 / 1307674368000.0;   // 1/15!
  p = p * z + 1.0 / 6227020800.0;      // 1/13!
  p = p * z - 1.0 / 39916800.0;        // 1/11!
  p = p * z + 1.0 / 362880.0;          // 1/9!
  p = p * z - 1.0 / 5040.0;            // 1/7!
  p = p * z + 1.0 / 120.0;             // 1/5!
  p = p * z - 1.0 / 6.0;               // 1/3!
  return r + r * z * p;
}

double CosKernel(double r) {
  double z = r * r;
  double p = -1.0 / 6402373705728000.0;  // 1/18!
  p = p * z + 1.0 / 20922789888000.0;    // 1/16!
  p = p * z - 1.0 / 87178291200.0;       // 1/14!
  p = p * z + 1.0 / 479001600.0;         // 1/12!
  p = p * z - 1.0 / 3628800.0;           // 1/10!
  p = p * z + 1.0 / 40320.0;             // 1/8!
  p = p * z - 1.0 / 720.0;               // 1/6!
  p = p * z + 1.0 / 24.0;                // 1/4!
  return 1.0 - 0.5 * z + z * z * p;
}

// Arc tangent of t in 0 ... 1: two halvings of the angle,
// atan(t) = 2 atan(t / (1 + sqrt(1 + t*t))), bring t below tan(pi/16), where
// the series converges to double precision within twelve terms.
double ArcTanKernel(double t) {
  for (int i = 0; i < 2; ++i) t = t / (1.0 + std::sqrt(1.0 + t * t));
  double z = t * t;
  double p = 0.0;
  for (int n = 25; n >= 3; n -= 2) p = p * z + ((n / 2) % 2 ? -1.0 : 1.0) / n;
  return 4.0 * (t + t * z * p);
}

}  // namespace

double RealSin(double x) {
  if (!std::isfinite(x)) return kNaN;
  int quadrant;
  double r = Reduce(x, quadrant);
  switch (quadrant) {
    case 0:
      return SinKernel(r);
    case 1:
      return CosKernel(r);
    case 2:
      return -SinKernel(r);
    default:
      return -CosKernel(r);
  }
}

double RealCos(double x) {
  if (!std::isfinite(x)) return kNaN;
  int quadrant;
  double r = Reduce(x, quadrant);
  switch (quadrant) {
    case 0:
      return CosKernel(r);
    case 1:
      return -SinKernel(r);
    case 2:
      return -CosKernel(r);
    default:
      return SinKernel(r);
  }
}

double RealTan(double x) {
  if (!std::isfinite(x)) return kNaN;
  int quadrant;
  double r = Reduce(x, quadrant);
  double s = SinKernel(r);
  double c = CosKernel(r);
  return quadrant % 2 == 0 ? s / c : -c / s;
}

double RealArcTan(double x) {
  if (std::isnan(x)) return kNaN;
  double a = std::fabs(x);
  double angle;
  if (a <= 1.0) {
    angle = ArcTanKernel(a);
  } else {
    angle = (kHalfPiHi - ArcTanKernel(1.0 / a)) + kHalfPiLo;
  }
  return std::signbit(x) ? -angle : angle;
}

double RealArcSin(double x) {
  if (std::isnan(x) || std::fabs(x) > 1.0) return kNaN;
  if (std::fabs(x) == 1.0) return x * kHalfPiHi;
  return RealArcTan(x / std::sqrt((1.0 - x) * (1.0 + x)));
}

double RealArcCos(double x) {
  if (std::isnan(x) || std::fabs(x) > 1.0) return kNaN;
  if (x == -1.0) return 2.0 * kHalfPiHi;
  return 2.0 * RealArcTan(std::sqrt((1.0 - x) / (1.0 + x)));
}

double RealSqrt(double x) {
  if (std::isnan(x) || x < 0.0) return kNaN;
  return std::sqrt(x);
}

}  // namespace pellamy
