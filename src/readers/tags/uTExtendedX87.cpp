/*
 * Converts between the ten-byte format and double or qint64 by plain arithmetic on the stored
 * fields. Each reading conversion first calls partsOf; a finite value then equals mantissa x
 * 2^(exponent - 16383 - 63), with exponent 0 counted as 1. The two integer conversions share
 * extendedToInt64 and differ just in its rounding flag.
 */
#include "readers/tags/uTExtendedX87.h"

#include <cmath>
#include <limits>

namespace {

qint64 saturate(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself fits in qint64, so this test is strict where the upper one is not.
    if (value < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

// The stored fields: the 64-bit mantissa (explicit integer bit), the sign and
// the biased 15-bit exponent.
struct Parts {
    quint64 mantissa;
    bool negative;
    int exponent;
};

Parts partsOf(const TExtendedX87 &value)
{
    quint64 mantissa = 0;
    for (int i = 7; i >= 0; --i)
        mantissa = (mantissa << 8) | value.Bytes[i];
    const quint16 signExp = quint16(value.Bytes[8] | (value.Bytes[9] << 8));
    const bool negative = signExp & 0x8000;
    const int exponent = signExp & 0x7fff;
    return {mantissa, negative, exponent};
}

} // namespace

TExtendedX87 TExtendedX87::fromBigEndian(const char *tenBytes)
{
    TExtendedX87 result;
    for (int i = 0; i < 10; ++i)
        result.Bytes[9 - i] = quint8(tenBytes[i]);
    return result;
}

TExtendedX87 DoubleToExtended(double value)
{
    TExtendedX87 result;
    const bool negative = std::signbit(value);
    quint16 exponent = 0;
    quint64 mantissa = 0;
    if (std::isnan(value)) {
        exponent = 0x7fff;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        exponent = 0x7fff;
        mantissa = 0x8000000000000000ull;
    } else if (value != 0.0) {
        int exp2 = 0;
        const double fraction = std::frexp(std::fabs(value), &exp2); // in [0.5, 1)
        // Every double fits the 64-bit mantissa exactly, subnormals included.
        mantissa = quint64(std::ldexp(fraction, 64));
        // The fraction is at least one half, so scaling by 2^64 sets bit 63, the explicit integer
        // bit. 1.0 gives fraction 0.5 and exp2 1, hence mantissa 0x8000000000000000 and exponent
        // 16383.
        exponent = quint16(exp2 - 1 + 16383);
    }
    for (int i = 0; i < 8; ++i)
        result.Bytes[i] = quint8(mantissa >> (8 * i));
    const quint16 signExp = quint16(exponent | (negative ? 0x8000 : 0));
    result.Bytes[8] = quint8(signExp & 0xff);
    result.Bytes[9] = quint8(signExp >> 8);
    return result;
}

double ExtendedToDouble(const TExtendedX87 &value)
{
    const auto [mantissa, negative, exponent] = partsOf(value);
    double result = 0.0;
    if (exponent == 0x7fff) {
        // The shift drops the integer bit, so the fraction bits alone tell infinity from NaN.
        result = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::quiet_NaN();
    } else if (mantissa != 0) {
        // Denormals (exponent 0) use the minimum exponent of 1 - bias.
        const int e = (exponent == 0 ? 1 : exponent) - 16383 - 63;
        result = std::ldexp(double(mantissa), e);
    }
    return negative ? -result : result;
}

namespace {

// Exact conversion from the parts: mantissa x 2^shift, rounded or truncated.
qint64 extendedToInt64(const TExtendedX87 &value, bool round)
{
    const auto [mantissa, negative, exponent] = partsOf(value);
    if (exponent == 0x7fff)
        return (mantissa << 1) != 0 ? 0 : saturate(negative ? -HUGE_VAL : HUGE_VAL);
    if (mantissa == 0)
        return 0;
    const int shift = (exponent == 0 ? 1 : exponent) - 16383 - 63;
    quint64 magnitude = 0;
    if (shift >= 0) {
        // The result must stay below 2^63, so no mantissa bit may stand at or above 63 - shift.
        // Testing for 64 first keeps that shift count from going negative.
        if (shift >= 64 || (mantissa >> (63 - shift)) != 0)
            return negative ? std::numeric_limits<qint64>::min()
                            : std::numeric_limits<qint64>::max();
        magnitude = mantissa << shift;
    } else if (shift <= -65) {
        // The mantissa is below 2^64, so the value is under one half and becomes zero with or
        // without rounding.
        magnitude = 0;
    } else {
        const int right = -shift;
        // Shifting a 64-bit number by 64 is undefined in C++, so that count is handled apart, here
        // and for the remainder.
        magnitude = right == 64 ? 0 : mantissa >> right;
        if (round) {
            // Remainder against one half, ties go to the even neighbour.
            const quint64 rest = right == 64 ? mantissa : mantissa & ((quint64(1) << right) - 1);
            const quint64 half = quint64(1) << (right - 1);
            // 2.5 leaves magnitude 2 with rest equal to half and stays 2; 3.5 becomes 4.
            if (rest > half || (rest == half && (magnitude & 1)))
                ++magnitude;
        }
    }
    // Rounding up can carry the magnitude to exactly 2^63 when right is 1.
    if (magnitude > quint64(std::numeric_limits<qint64>::max()))
        return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return negative ? -qint64(magnitude) : qint64(magnitude);
}

} // namespace

qint64 ExtendedToInt64Round(const TExtendedX87 &value)
{
    return extendedToInt64(value, true);
}

qint64 ExtendedToInt64Trunc(const TExtendedX87 &value)
{
    return extendedToInt64(value, false);
}
