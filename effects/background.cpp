// Background bands: one colour per screen row, three sine waves whose strength and position
// follow the scene clock; and the two white raster lines that bound the bright band.
#include "effects/background.h"

#include <algorithm>
#include <cmath>

#include "effects/draw_helpers.h"
#include "effects/wide_stores.h"

namespace {

constexpr int32_t kRowValueMax = 55; // brighter wave values are cut to flat plateaus
constexpr uint32_t kRasterWhite = 0xFFFFFF;

} // namespace

namespace {

// A row's three values as the library gives them, for every row where a walk could round
// differently (the blue wave runs the other way, row - phase). Never inlined: inside the wide
// function, built for processors with fused multiply-add, the compiler may fuse a multiply and
// an add, which rounds differently from the plain build.
[[gnu::noinline]] double exactRed(double aR, int32_t y, double p) {
    return aR * std::sin((y + p) / 173.0) + aR + 1.0;
}
[[gnu::noinline]] double exactGreen(double aG, int32_t y, double p) {
    return aG * std::cos((y + p) / 264.0) + aG + 1.0;
}
[[gnu::noinline]] double exactBlue(double aB, int32_t y, double p) {
    return aB * std::sin((y - p) / 355.0) + aB + 1.0;
}

void storeRow(BackgroundState& background, int32_t y, double redValue, double greenValue, double blueValue) {
    background.rowRed[y] = std::min(nearestInt(redValue), kRowValueMax);
    background.rowGreen[y] = std::min(nearestInt(greenValue), kRowValueMax);
    background.rowBlue[y] = std::min(nearestInt(blueValue), kRowValueMax);
    background.rowColour[y] = static_cast<uint32_t>(background.rowRed[y]) << 16 |
                              static_cast<uint32_t>(background.rowGreen[y]) << 8 |
                              static_cast<uint32_t>(background.rowBlue[y]);
}

#if defined(TORVAN_WIDE_STORES)
// (The zero-masked form with every lane selected below is the plain conversion; the unmasked
// intrinsic trips a false warning in GCC 12's header.)

// The three channels of eight rows, cut at kRowValueMax.
__attribute__((target("avx512f"))) __m256i laneChannel(__m512d value) {
    return _mm256_min_epi32(_mm512_maskz_cvtpd_epi32(0xFF, value), _mm256_set1_epi32(kRowValueMax));
}

// All rows eight at a time, the same values as the scalar walk: each estimate lies far closer
// to the exact value than kSineWalkError, and the rare unsure one is worked out with the library.
TORVAN_WIDE_FLATTEN void updateRowsWide(BackgroundState& background, double p, double aR, double aG,
                                        double aB) {
    LaneSineWalk red = startLaneSineWalk(p / 173.0, 1.0 / 173.0);
    LaneSineWalk green = startLaneSineWalk(p / 264.0, 1.0 / 264.0);
    LaneSineWalk blue = startLaneSineWalk(-p / 355.0, 1.0 / 355.0);
    const __m512d vR = _mm512_set1_pd(aR), vG = _mm512_set1_pd(aG), vB = _mm512_set1_pd(aB);
    const __m512d one = _mm512_set1_pd(1.0);
    for (int32_t y = 0; y < kScreenHeight; y += kSineLanes) {
        alignas(64) double values[3][kSineLanes];
        _mm512_store_pd(values[0], _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(vR, red.sin), vR), one));
        _mm512_store_pd(values[1], _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(vG, green.cos), vG), one));
        _mm512_store_pd(values[2], _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(vB, blue.sin), vB), one));
        stepLaneSineWalk(red);
        stepLaneSineWalk(green);
        stepLaneSineWalk(blue);
        const __mmask8 unsure = static_cast<__mmask8>(lanesUnsure(_mm512_load_pd(values[0])) |
                                                      lanesUnsure(_mm512_load_pd(values[1])) |
                                                      lanesUnsure(_mm512_load_pd(values[2])));
        if (unsure != 0) {
            for (int32_t j = 0; j < kSineLanes; ++j) {
                if ((unsure >> j & 1) != 0) {
                    values[0][j] = exactRed(aR, y + j, p);
                    values[1][j] = exactGreen(aG, y + j, p);
                    values[2][j] = exactBlue(aB, y + j, p);
                }
            }
        }
        const __m256i r = laneChannel(_mm512_load_pd(values[0]));
        const __m256i g = laneChannel(_mm512_load_pd(values[1]));
        const __m256i b = laneChannel(_mm512_load_pd(values[2]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&background.rowRed[y]), r);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&background.rowGreen[y]), g);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&background.rowBlue[y]), b);
        const __m256i colour =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8)), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&background.rowColour[y]), colour);
    }
}
#endif

} // namespace

void updateBackgroundRows(BackgroundState& background, double scenePhase) {
    const double p = scenePhase;
    // Wave amplitudes, each 1..51.
    const double aR = 25.0 * std::sin(p / 13.0) + 26.0;
    const double aG = 25.0 * std::sin(p / 14.0) + 26.0;
    const double aB = 25.0 * std::sin(p / 15.0) + 26.0;
    // The three waves walked row by row (see SineWalk); each value is recomputed with the
    // library where the walk could round differently.
    const bool walk = sineWalkUsable(p / 173.0) && sineWalkUsable(p / 355.0);
#if defined(TORVAN_WIDE_STORES)
    if (walk && wideStoresAvailable()) {
        updateRowsWide(background, p, aR, aG, aB);
        return;
    }
#endif
    SineWalk red = startSineWalk(p / 173.0, 1.0 / 173.0);
    SineWalk green = startSineWalk(p / 264.0, 1.0 / 264.0);
    SineWalk blue = startSineWalk(-p / 355.0, 1.0 / 355.0);
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        double redValue = aR * red.sin + aR + 1.0;
        double greenValue = aG * green.cos + aG + 1.0;
        double blueValue = aB * blue.sin + aB + 1.0;
        if (!walk || sineWalkUnsure(redValue)) {
            redValue = exactRed(aR, y, p);
        }
        if (!walk || sineWalkUnsure(greenValue)) {
            greenValue = exactGreen(aG, y, p);
        }
        if (!walk || sineWalkUnsure(blueValue)) {
            blueValue = exactBlue(aB, y, p);
        }
        storeRow(background, y, redValue, greenValue, blueValue);
        stepSineWalk(red);
        stepSineWalk(green);
        stepSineWalk(blue);
    }
}

namespace {

template <typename Stores> void fillRows(FrameBuffer& frame, const BackgroundState& background) {
    uint32_t* pixels = frame.pixels;
    for (int32_t y = 0; y < kScreenHeight; ++y, pixels += kScreenWidth) {
        Stores::fill(pixels, kScreenWidth, background.rowColour[y]);
    }
}

#if defined(TORVAN_WIDE_STORES)
constexpr int32_t kStringFillRows = 3; // rows of one colour from which they go by one string store

// `count` copies of colour (count even) by the processor's string store. On the long runs of a
// frame buffer that has left the caches it is as fast as memset, which uses it too; the vector
// stores come out about a quarter slower there (measured), and for a row or two its start-up
// costs more than it saves.
void stringFill(uint32_t* pixels, int32_t count, uint32_t colour) {
    const uint64_t pair = uint64_t{colour} << 32 | colour;
    void* destination = pixels;
    uint64_t pairs = static_cast<uint64_t>(count) / 2;
    asm volatile("rep stosq" : "+D"(destination), "+c"(pairs) : "a"(pair) : "memory");
}

// Consecutive rows of one colour (the waves change slowly, and the cut at 55 makes flat
// stretches) are filled as one run.
TORVAN_WIDE_FLATTEN void fillRowsWide(FrameBuffer& frame, const BackgroundState& background) {
    for (int32_t y = 0; y < kScreenHeight;) {
        const uint32_t colour = background.rowColour[y];
        int32_t end = y + 1;
        while (end < kScreenHeight && background.rowColour[end] == colour) {
            ++end;
        }
        uint32_t* pixels = &frame.pixels[y * kScreenWidth];
        if (end - y >= kStringFillRows) {
            stringFill(pixels, (end - y) * kScreenWidth, colour);
        } else {
            for (int32_t row = y; row < end; ++row, pixels += kScreenWidth) {
                WideStores::fill(pixels, kScreenWidth, colour);
            }
        }
        y = end;
    }
}
#endif

} // namespace

void fillBackground(FrameBuffer& frame, const BackgroundState& background) {
#if defined(TORVAN_WIDE_STORES)
    if (wideStoresAvailable()) {
        fillRowsWide(frame, background);
        return;
    }
#endif
    fillRows<NarrowStores>(frame, background);
}

void drawRasterLines(FrameBuffer& frame, int32_t rasterInset) {
    // rasterInset stays within 36..44; the row check only keeps a wild value inside the buffer.
    const int32_t rows[2] = {rasterInset, kScreenHeight - rasterInset};
    for (const int32_t y : rows) {
        if (y >= 0 && y < kScreenHeight) {
            fillRun(frame.pixels + y * kScreenWidth, kScreenWidth, kRasterWhite);
        }
    }
}
