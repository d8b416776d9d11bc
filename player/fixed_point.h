// The player's fixed-point numbers, built and taken apart in one place.
//
// Positions and steps of the voices are unsigned 32.32: a 32-bit integer part (frames of the
// sample) above a 32-bit fraction. Envelope values and slopes are signed 16.16.
#pragma once
#include <cstdint>

namespace txm {

// 32.32 from its integer part and fraction.
constexpr uint64_t fixed32(uint32_t whole, uint32_t fraction = 0) {
    return uint64_t(whole) << 32 | fraction;
}
// The integer part of a 32.32 value.
constexpr uint32_t wholeOf(uint64_t value) {
    return uint32_t(value >> 32);
}
// The integer part of an exact 32.32 result that may lie outside 0..2^32 (toward minus infinity).
constexpr int64_t wholeOfWide(__int128 value) {
    return int64_t(value >> 32);
}
constexpr uint32_t fractionOf(uint64_t value) {
    return uint32_t(value);
}
constexpr uint64_t kFixed32One = fixed32(1);

// 32.32 value of a frequency in Hz played at `rate` output frames per second: frames of the
// sample per output frame. The fraction is rounded down from the remainder and the integer part
// as one 64-bit dividend.
constexpr uint64_t fixed32Ratio(uint64_t frequency, uint64_t rate) {
    const uint64_t whole = frequency / rate;
    return whole << 32 | ((((frequency % rate) << 32) + whole) / rate);
}

// 16.16 from a whole number, and the whole part (rounded toward minus infinity) of a 16.16.
constexpr int32_t fixed16(int32_t whole) {
    return int32_t(uint32_t(whole) << 16);
}
constexpr int32_t wholeOf16(int32_t value) {
    return value >> 16;
}

} // namespace txm
