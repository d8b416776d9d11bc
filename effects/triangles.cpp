// fillTriangle: integer vertices, filled row by row with one flat colour per row. The row colour
// is the base colour plus the row's background colour, at a quarter outside the raster band.
#include "effects/triangles.h"

#include <algorithm>
#include <utility>

#include "effects/background.h"
#include "effects/draw_helpers.h"
#include "effects/frame_buffer.h"
#include "effects/wide_stores.h"

namespace {

struct Vertex {
    int32_t x, y;
};

// What every span of one triangle shares: where it goes, its base colour, the row colours it is
// tinted with and the bright band's rows.
struct SpanPaint {
    uint32_t* pixels; // the frame buffer's first pixel
    const BackgroundState* background;
    int32_t red, green, blue;
    int32_t bandTop, bandBottom; // rows bandTop..bandBottom inclusive are drawn at full intensity
    const RowTint* tints;        // packed rows (kPacked paths only)
    uint32_t baseWord;           // red, green, blue as one word (kPacked paths only)
};

// The row colour of row y (0..479): tinted by the row's background colour, dimmed outside the
// band. The packed form adds the words (no channel carries, see RowTints) and dims all three
// channels with one shift and mask.
template <bool kPacked> inline uint32_t rowColour(const SpanPaint& paint, int32_t y) {
    if constexpr (kPacked) {
        const RowTint& tint = paint.tints[y];
        return ((paint.baseWord + tint.word) >> tint.shift) & tint.mask;
    } else {
        int32_t red = paint.red + paint.background->rowRed[y];
        int32_t green = paint.green + paint.background->rowGreen[y];
        int32_t blue = paint.blue + paint.background->rowBlue[y];
        if (y < paint.bandTop || y > paint.bandBottom) {
            red >>= 2;
            green >>= 2;
            blue >>= 2;
        }
        return static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
               static_cast<uint32_t>(blue);
    }
}

// Edge slope in pixels per row; an edge of no height is never stepped onto a drawn row, so its
// slope is left 0 rather than divided by zero.
inline double slope(int32_t xFrom, int32_t xTo, int32_t yFrom, int32_t yTo) {
    return yTo != yFrom ? (double(xFrom) - double(xTo)) / (double(yTo) - double(yFrom)) : 0.0;
}

// Columns left..right - 1 of row y (0..479) in the row colour; nothing when right <= left (both
// kinds of stores take an empty or negative count as nothing to do, so there is no branch here).
// row is the row's first pixel (paint.pixels + y * kScreenWidth).
template <bool kPacked, typename Stores>
inline void paintSpanInRow(const SpanPaint& paint, uint32_t* row, int32_t y, int32_t left, int32_t right) {
    // An empty span starts at most one past the row's last column; nothing is stored there.
    Stores::fill(row + left, right - left, rowColour<kPacked>(paint, y));
}

template <bool kPacked, typename Stores>
inline void paintSpan(const SpanPaint& paint, int32_t y, int32_t left, int32_t right) {
    paintSpanInRow<kPacked, Stores>(paint, paint.pixels + y * kScreenWidth, y, left, right);
}

// Span ends of one row from its two edges: the nearest integer of the smaller edge and of the
// larger (rounding is monotonic, so that is the smaller and the larger of the two nearest).
// Clamping before the conversion keeps far-off or non-finite edges inside int32 and changes no
// span after the column clip.
inline void clippedEnds(double xa, double xb, int32_t& left, int32_t& right) {
    const double low = std::min(std::max(std::min(xa, xb), -1.0), double(kScreenWidth + 1));
    const double high = std::min(std::max(std::max(xa, xb), -1.0), double(kScreenWidth + 1));
    left =
        std::min(std::max(nearestInt(low), 0), kScreenWidth); // an empty span starts at most at the row end
    right = std::min(nearestInt(high), kScreenWidth);
}

// The rows p1.y .. p3.y of the sorted vertices: side b runs along P1-P3 from P1, side a along
// P1-P2 and, from P2's row on, along P2-P3 from P2. Each row draws its span, then both sides
// step by subtracting their slopes. With P1 and P2 on one row (a flat top) side a starts on
// P2-P3 at once; the span takes the smaller and the larger side, so which side holds which
// edge changes nothing. Rows above the screen only step; rows below it are not visited, since
// nothing after them is drawn. 64-bit rows so that no row number can overflow.
//
// kClipColumns false is for triangles whose vertices all lie in columns 0..640: their edges stay
// within that range (the stepping error is far below half a pixel), so the column clip could
// never change a span and is left out.
template <bool kClipColumns, bool kPacked, typename Stores>
inline void walkTriangle(const SpanPaint& paintIn, const Vertex& p1, const Vertex& p2, const Vertex& p3) {
    // A copy of its own, so that the stores into the frame buffer (which might alias anything the
    // caller's copy lives in) do not make every row load the paint again.
    const SpanPaint paint = paintIn;
    double xa = p1.x, xb = p1.x; // in registers for the loop
    double sa = slope(p1.x, p2.x, p1.y, p2.y);
    const double sb = slope(p1.x, p3.x, p1.y, p3.y);
    const double lowerSlope = slope(p2.x, p3.x, p2.y, p3.y);
    const int64_t turn = p2.y, yLast = p3.y;
    int64_t y = p1.y;
    if (p1.y < p2.y) {
        // On P1's row both sides stand at p1.x: an empty span, so the row only steps.
        xa -= sa;
        xb -= sb;
        ++y;
    }
    for (; y < 0 && y <= yLast; ++y) {
        if (y == turn) {
            xa = p2.x;
            sa = lowerSlope;
        }
        xa -= sa;
        xb -= sb;
    }
    const int64_t yEnd = std::min<int64_t>(yLast, kScreenHeight - 1);
#if defined(__SSE2__)
    if constexpr (!kClipColumns) {
        // Both sides in one register: one subtraction and one conversion (by the current
        // rounding mode, so halves to even) per row, lane for lane the same as the scalar steps.
        __m128d edges = _mm_set_pd(xb, xa);
        __m128d slopes = _mm_set_pd(sb, sa);
        if (y > yEnd) {
            return;
        }
        // Rows 0..479 from here on: the row's first pixel moves on by a row's width.
        uint32_t* row = paint.pixels + y * kScreenWidth;
        for (int32_t r = static_cast<int32_t>(y); r <= static_cast<int32_t>(yEnd); ++r, row += kScreenWidth) {
            if (r == turn) {
                edges = _mm_move_sd(edges, _mm_set_sd(p2.x));
                slopes = _mm_move_sd(slopes, _mm_set_sd(lowerSlope));
            }
            // The smaller and the larger side before the conversion: rounding keeps their order,
            // and no branch then guesses which side is on the left.
            const __m128d swapped = _mm_shuffle_pd(edges, edges, 1);
            const __m128i ends =
                _mm_cvtpd_epi32(_mm_unpacklo_pd(_mm_min_pd(edges, swapped), _mm_max_pd(edges, swapped)));
            const int32_t left = _mm_cvtsi128_si32(ends);
            const int32_t right = _mm_cvtsi128_si32(_mm_shuffle_epi32(ends, 1));
            paintSpanInRow<kPacked, Stores>(paint, row, r, left, right);
            edges = _mm_sub_pd(edges, slopes);
        }
        return;
    }
#endif
    for (; y <= yEnd; ++y) {
        if (y == turn) {
            xa = p2.x;
            sa = lowerSlope;
        }
        int32_t left, right;
        if constexpr (kClipColumns) {
            clippedEnds(xa, xb, left, right);
        } else {
            left = nearestInt(std::min(xa, xb));
            right = nearestInt(std::max(xa, xb));
        }
        paintSpan<kPacked, Stores>(paint, static_cast<int32_t>(y), left, right);
        xa -= sa;
        xb -= sb;
    }
}

template <bool kPacked, typename Stores>
inline void walkEitherWay(bool insideColumns, const SpanPaint& paint, const Vertex& p1, const Vertex& p2,
                          const Vertex& p3) {
    if (insideColumns) {
        walkTriangle<false, kPacked, Stores>(paint, p1, p2, p3);
    } else {
        walkTriangle<true, kPacked, Stores>(paint, p1, p2, p3);
    }
}

template <typename Stores>
inline void walkAnyPaint(bool packed, bool insideColumns, const SpanPaint& paint, const Vertex& p1,
                         const Vertex& p2, const Vertex& p3) {
    if (packed) {
        walkEitherWay<true, Stores>(insideColumns, paint, p1, p2, p3);
    } else {
        walkEitherWay<false, Stores>(insideColumns, paint, p1, p2, p3);
    }
}

#if defined(TORVAN_WIDE_STORES)
TORVAN_WIDE_FLATTEN void walkWide(bool packed, bool insideColumns, const SpanPaint& paint, const Vertex& p1,
                                  const Vertex& p2, const Vertex& p3) {
    walkAnyPaint<WideStores>(packed, insideColumns, paint, p1, p2, p3);
}
#endif

// The sort, the drop of what draws nothing, and the walk; tints is null for the plain row colours.
void fillSorted(FrameBuffer& frame, const FrameContext& context, const RowTints* tints, int32_t x1,
                int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t r, int32_t g, int32_t b) {
    // Two passes of an exchange sort that also exchanges equal rows: with all three vertices on
    // one row this leaves the third argument first and the first argument second.
    // The exchanges on plain values, so that they stay in registers.
    for (int pass = 0; pass < 2; ++pass) {
        if (y2 <= y1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        if (y3 <= y2) {
            std::swap(x2, x3);
            std::swap(y2, y3);
        }
    }
    const Vertex p1{x1, y1}, p2{x2, y2}, p3{x3, y3};

    // Two equal vertices make a line, which covers no pixel unless all three lie on one row
    // (the case of the fill between the first and third argument). The tile solids' second
    // triangles (a, c, c) are nearly all of this kind.
    const bool twoEqual =
        (p1.x == p2.x && p1.y == p2.y) || (p2.x == p3.x && p2.y == p3.y) || (p1.x == p3.x && p1.y == p3.y);
    if (twoEqual && p1.y != p3.y) {
        return;
    }
    const bool allLeft = p1.x < 0 && p2.x < 0 && p3.x < 0;
    const bool allRight = p1.x > kScreenWidth && p2.x > kScreenWidth && p3.x > kScreenWidth;
    // A triangle wholly above the screen is dropped too: none of its rows would be drawn.
    if (allLeft || allRight || p1.y > kScreenHeight || p3.y < 0) {
        return;
    }

    const bool packed = tints != nullptr && tints->packed && std::min({r, g, b}) >= 0 &&
                        std::max({r, g, b}) <= kPackedBaseMax;
    const SpanPaint paint{frame.pixels,
                          context.background,
                          r,
                          g,
                          b,
                          context.rasterInset,
                          kScreenHeight - context.rasterInset,
                          tints != nullptr ? tints->row : nullptr,
                          static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
                              static_cast<uint32_t>(b)};
    const bool insideColumns =
        std::min({p1.x, p2.x, p3.x}) >= 0 && std::max({p1.x, p2.x, p3.x}) <= kScreenWidth;
#if defined(TORVAN_WIDE_STORES)
    if (wideStoresAvailable()) {
        walkWide(packed, insideColumns, paint, p1, p2, p3);
        return;
    }
#endif
    walkAnyPaint<NarrowStores>(packed, insideColumns, paint, p1, p2, p3);
}

} // namespace

void prepareRowTints(RowTints& tints, const FrameContext& context) {
    const BackgroundState& background = *context.background;
    const int32_t bandTop = context.rasterInset, bandBottom = kScreenHeight - context.rasterInset;
    bool packed = true;
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        const int32_t red = background.rowRed[y], green = background.rowGreen[y],
                      blue = background.rowBlue[y];
        packed = packed && std::min({red, green, blue}) >= 0 && std::max({red, green, blue}) <= kPackedRowMax;
        const bool inBand = y >= bandTop && y <= bandBottom;
        tints.row[y] = {static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
                            static_cast<uint32_t>(blue),
                        inBand ? 0u : 2u, inBand ? 0x00FFFFFFu : 0x003F3F3Fu};
    }
    tints.packed = packed;
}

void fillTriangle(FrameBuffer& frame, const FrameContext& context, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t x3, int32_t y3, int32_t r, int32_t g, int32_t b) {
    fillSorted(frame, context, nullptr, x1, y1, x2, y2, x3, y3, r, g, b);
}

void fillTriangle(FrameBuffer& frame, const FrameContext& context, const RowTints& tints, int32_t x1,
                  int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t r, int32_t g,
                  int32_t b) {
    fillSorted(frame, context, &tints, x1, y1, x2, y2, x3, y3, r, g, b);
}
