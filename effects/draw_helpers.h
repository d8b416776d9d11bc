// Small helpers for the effects: the show's conversions of real values to integers (nearest with
// halves to even, and floor), the sine walk, and the stores of pixel words.
#pragma once
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

// Every sum rounded to a double as it is made (no wider intermediate), as the rounding below and
// every pixel of the show rely on.
static_assert(FLT_EVAL_METHOD == 0, "the show needs double sums rounded to double");

// Adding and taking away 2^52 + 2^51 leaves the nearest integer of any |value| < 2^51, halves to
// the even neighbour (the default rounding of every sum): the sum's last bit is worth 1.
constexpr double kRoundingShift = 6755399441055744.0;

// nearestInt of a value the caller knows to lie within int32's range.
inline int32_t nearestInRange(double value) {
    return static_cast<int32_t>((value + kRoundingShift) - kRoundingShift);
}

// Nearest integer, halves to the even neighbour; out-of-range input (or not a number) gives
// INT32_MIN instead of undefined behaviour.
inline int32_t nearestInt(double value) {
    const double rounded = (value + kRoundingShift) - kRoundingShift; // far off: still far off
    return rounded >= -2147483648.0 && rounded <= 2147483647.0 ? static_cast<int32_t>(rounded) : INT32_MIN;
}

// Largest integer not above value (floor, towards minus infinity): the truncation, less one
// where that rose above the value. Out-of-range input (or not a number) gives INT32_MIN instead
// of undefined behaviour.
inline int32_t floorInt(double value) {
    if (!(value >= -2147483648.0 && value < 2147483648.0)) {
        return INT32_MIN;
    }
    const int32_t truncated = static_cast<int32_t>(value);
    return truncated - (static_cast<double>(truncated) > value ? 1 : 0);
}

// The sine and cosine of start + k * step for k = 0, 1, 2, ...: the pair is turned through the
// step's angle once per k instead of evaluating the library's functions. Rounding makes the walk
// drift from the library's values by about 1e-16 per step; for the few hundred steps of a frame
// and arguments below kSineWalkLimit that stays far below kSineWalkError, so a result that
// lies further than that from a rounding boundary rounds exactly as the library's value would.
// Callers recompute with the library near a boundary (sineWalkUnsure) and whenever the start
// is too large for the walk (sineWalkUsable), so every result equals the exact one.
struct SineWalk {
    double sin = 0.0, cos = 1.0;
    double stepSin = 0.0, stepCos = 1.0;
};

constexpr double kSineWalkLimit = 1e5;  // |start| above this: the library for every value
constexpr double kSineWalkError = 1e-7; // far above the drift of a frame's walk (about 1e-12)

inline SineWalk startSineWalk(double start, double step) {
    return {std::sin(start), std::cos(start), std::sin(step), std::cos(step)};
}

inline void stepSineWalk(SineWalk& walk) {
    const double nextSin = walk.sin * walk.stepCos + walk.cos * walk.stepSin;
    walk.cos = walk.cos * walk.stepCos - walk.sin * walk.stepSin;
    walk.sin = nextSin;
}

inline bool sineWalkUsable(double start) {
    return std::fabs(start) < kSineWalkLimit;
}

// True when an estimate this close to a half (n + 0.5) might round to the other neighbour than
// the exact value would.
inline bool sineWalkUnsure(double estimate) {
    const double fraction = estimate - std::floor(estimate);
    return !(std::fabs(fraction - 0.5) >= kSineWalkError);
}

// Four pixel words in one of the compiler's portable vectors: a move of four words is one store
// on every processor that has vectors of 16 bytes, and four plain ones elsewhere.
typedef uint32_t FourWords __attribute__((vector_size(16)));

inline FourWords loadFour(const uint32_t* from) {
    FourWords words;
    std::memcpy(&words, from, sizeof words);
    return words;
}

inline void storeFour(uint32_t* to, FourWords words) {
    std::memcpy(to, &words, sizeof words);
}

// Copies `count` words from `source` to `pixels` (the two do not overlap); count <= 0 copies
// nothing. Runs of four words and more by four-word moves whose last one overlaps the one
// before (same words, so the overlap is harmless).
inline void copyRun(uint32_t* pixels, const uint32_t* source, int32_t count) {
    if (count < 4) {
        for (int32_t i = 0; i < count; ++i) {
            pixels[i] = source[i];
        }
        return;
    }
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        storeFour(pixels + i, loadFour(source + i));
    }
    if (i < count) {
        storeFour(pixels + count - 4, loadFour(source + count - 4));
    }
}

// Stores `count` copies of `colour` from `pixels` on; count <= 0 stores nothing.
// Spans of the show are mostly short, so the code keeps data-dependent branches few: 1..3 words
// by three overlapping single stores, longer runs by four-word stores whose first and last
// overlap the inner ones (same words, so the overlap is harmless).
inline void fillRun(uint32_t* pixels, int32_t count, uint32_t colour) {
    if (count <= 0) {
        return;
    }
    if (count < 4) {
        pixels[0] = colour;
        pixels[count >> 1] = colour;
        pixels[count - 1] = colour;
        return;
    }
    const FourWords words = {colour, colour, colour, colour};
    storeFour(pixels, words);
    storeFour(pixels + count - 4, words);
    const int32_t last = count - 4; // the store above already covers last..count-1
    int32_t i = 4;
    for (; i + 8 <= last; i += 8) {
        storeFour(pixels + i, words);
        storeFour(pixels + i + 4, words);
    }
    // Fewer than eight words of i..last-1 are left.
    if (i < last) {
        storeFour(pixels + i, words);
    }
    if (i + 4 < last) {
        storeFour(pixels + i + 4, words);
    }
}

// Eight pixels from eight cells: pixel c takes colour where cell c is above 0 and bit c of
// columns is set, and is left alone elsewhere.
inline void storeWhereSet(uint32_t* pixels, const int32_t* cells, uint32_t colour, uint32_t columns) {
    for (int32_t c = 0; c < 8; ++c) {
        // A select rather than a branch on the cell, which no predictor guesses.
        pixels[c] = cells[c] > 0 && (columns >> c & 1) != 0 ? colour : pixels[c];
    }
}
