#pragma once
// The 80-bit extended floating-point number of AIFF sample rates: conversions
// to and from Double and to 64-bit integers, independent of the CPU's own
// long double.

#include <QtGlobal>

#include <array>

// Ten bytes, least significant first (the x87 memory layout): 64-bit mantissa
// with an explicit integer bit, then 15-bit exponent and the sign bit.
struct TExtendedX87 {
    std::array<quint8, 10> Bytes{};

    // From the big-endian form stored in files such as AIFF.
    static TExtendedX87 fromBigEndian(const char *tenBytes);
};

TExtendedX87 DoubleToExtended(double value);
double ExtendedToDouble(const TExtendedX87 &value);
// Rounded to nearest, ties to even; values outside the 64-bit range saturate.
qint64 ExtendedToInt64Round(const TExtendedX87 &value);
// Truncated toward zero; values outside the 64-bit range saturate.
qint64 ExtendedToInt64Trunc(const TExtendedX87 &value);
