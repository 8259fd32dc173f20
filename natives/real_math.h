#pragma once

namespace pellamy {

// The real functions of the math natives, computed by the core itself in
// double precision (errors of a few units in the last place of a double),
// with nothing but IEEE additions, multiplications, divisions and square
// roots. The C libraries of the builds differ in their last bits and in
// how they reduce large angles; these give the same bits everywhere, and
// once rounded to single precision they are the correctly rounded answer
// for all but a vanishing share of arguments. NaN and infinite arguments
// give NaN (ArcTan of an infinity gives plus or minus pi/2).
double RealSin(double x);
double RealCos(double x);
double RealTan(double x);
double RealArcSin(double x);  // NaN outside -1 ... 1
double RealArcCos(double x);  // NaN outside -1 ... 1
double RealArcTan(double x);
double RealSqrt(double x);  // NaN below 0

}  // namespace pellamy
