// Note numbers as pattern cells hold them: 1 = C-0, twelve semitones an octave up to 96 = B-7,
// and 97, the key-off.
#pragma once
#include <cstdint>

constexpr uint8_t noteOf(int32_t semitone, int32_t octave) {
    return uint8_t(1 + semitone + 12 * octave);
}
constexpr uint8_t kC0 = noteOf(0, 0), kB3 = noteOf(11, 3), kC4 = noteOf(0, 4), kD4 = noteOf(2, 4);
constexpr uint8_t kC5 = noteOf(0, 5), kC6 = noteOf(0, 6), kF7 = noteOf(5, 7), kB7 = noteOf(11, 7);
constexpr uint8_t kKeyOff = 97;
