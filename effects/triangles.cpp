// fillTriangle: integer vertices, filled row by row with one flat colour per row. The row colour
// is the base colour plus the row's background colour, at a quarter outside the raster band.
#include "effects/triangles.h"

// The 512-bit intrinsics start from undefined vectors, which GCC 12 reports as uninitialised
// variables wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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
struct WalkStart {
    double xa, xb;         // the two sides on row y
    double sa, sb;         // what each side steps by per row (side a until the turn)
    double lowerSlope;     // side a's step from the turn on
    int64_t y, turn, yEnd; // the first and the last row drawn (y > yEnd: none), P2's row
};

// The sides' start, stepped past P1's empty row and past the rows above the screen.
inline WalkStart startWalk(const Vertex& p1, const Vertex& p2, const Vertex& p3) {
    WalkStart w{double(p1.x),
                double(p1.x),
                slope(p1.x, p2.x, p1.y, p2.y),
                slope(p1.x, p3.x, p1.y, p3.y),
                slope(p2.x, p3.x, p2.y, p3.y),
                p1.y,
                p2.y,
                std::min<int64_t>(p3.y, kScreenHeight - 1)};
    if (p1.y < p2.y) {
        // On P1's row both sides stand at p1.x: an empty span, so the row only steps.
        w.xa -= w.sa;
        w.xb -= w.sb;
        ++w.y;
    }
    for (; w.y < 0 && w.y <= p3.y; ++w.y) {
        if (w.y == w.turn) {
            w.xa = p2.x;
            w.sa = w.lowerSlope;
        }
        w.xa -= w.sa;
        w.xb -= w.sb;
    }
    return w;
}

template <bool kClipColumns, bool kPacked, typename Stores>
inline void walkTriangle(const SpanPaint& paintIn, const Vertex& p1, const Vertex& p2, const Vertex& p3) {
    // A copy of its own, so that the stores into the frame buffer (which might alias anything the
    // caller's copy lives in) do not make every row load the paint again.
    const SpanPaint paint = paintIn;
    const WalkStart start = startWalk(p1, p2, p3);
    double xa = start.xa, xb = start.xb; // in registers for the loop
    double sa = start.sa;
    const double sb = start.sb, lowerSlope = start.lowerSlope;
    const int64_t turn = start.turn, yEnd = start.yEnd;
    int64_t y = start.y;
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

// The vertices sorted by row into p1, p2, p3; false for a triangle that draws nothing.
inline bool sortTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, Vertex& p1,
                         Vertex& p2, Vertex& p3) {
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
    p1 = {x1, y1};
    p2 = {x2, y2};
    p3 = {x3, y3};

    // Two equal vertices make a line, which covers no pixel unless all three lie on one row
    // (the case of the fill between the first and third argument). The tile solids' second
    // triangles (a, c, c) are nearly all of this kind.
    const bool twoEqual =
        (p1.x == p2.x && p1.y == p2.y) || (p2.x == p3.x && p2.y == p3.y) || (p1.x == p3.x && p1.y == p3.y);
    if (twoEqual && p1.y != p3.y) {
        return false;
    }
    const bool allLeft = p1.x < 0 && p2.x < 0 && p3.x < 0;
    const bool allRight = p1.x > kScreenWidth && p2.x > kScreenWidth && p3.x > kScreenWidth;
    // A triangle wholly above the screen is dropped too: none of its rows would be drawn.
    return !(allLeft || allRight || p1.y > kScreenHeight || p3.y < 0);
}

// Whether the packed row tints can colour a triangle of base colour r, g, b.
inline bool packedPaint(const RowTints* tints, int32_t r, int32_t g, int32_t b) {
    return tints != nullptr && tints->packed && std::min({r, g, b}) >= 0 &&
           std::max({r, g, b}) <= kPackedBaseMax;
}

// The sort, the drop of what draws nothing, and the walk; tints is null for the plain row colours.
void fillSorted(FrameBuffer& frame, const FrameContext& context, const RowTints* tints, int32_t x1,
                int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t r, int32_t g, int32_t b) {
    Vertex p1, p2, p3;
    if (!sortTriangle(x1, y1, x2, y2, x3, y3, p1, p2, p3)) {
        return;
    }

    const bool packed = packedPaint(tints, r, g, b);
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

#if defined(TORVAN_WIDE_STORES)
// The lanes of `values` picked by `lanes`, in order, to destination[0..]; all eight words are
// written (a compressing store straight to memory is far slower on some processors).
__attribute__((target("avx512f,avx512vl"))) inline void storeCompressed(void* destination, __mmask8 lanes,
                                                                        __m256i values) {
    _mm256_storeu_si256(static_cast<__m256i*>(destination), _mm256_maskz_compress_epi32(lanes, values));
}

// The set-up of fillSorted and startWalk for eight added triangles at a time, lane for lane the
// same exchanges, tests, divisions and steps; the triangles that draw something are appended to
// the batch's walks in the order they were added. A lane with rows above the screen to step
// (the top row of tiles has a few) is stepped on its own by startWalk.
TORVAN_WIDE_FLATTEN void setUpBatch(TriangleBatch& batch) {
    batch.count = 0;
    const __m256i right = _mm256_set1_epi32(kScreenWidth);
    const __m256i bottomRow = _mm256_set1_epi32(kScreenHeight - 1),
                  screenRows = _mm256_set1_epi32(kScreenHeight);
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    for (int32_t g = 0; g < batch.added; g += kBatchLanes) {
        const __mmask8 present = static_cast<__mmask8>((1u << std::min(kBatchLanes, batch.added - g)) - 1);
        __m256i x1 = _mm256_maskz_loadu_epi32(present, &batch.vertexX[0][g]);
        __m256i y1 = _mm256_maskz_loadu_epi32(present, &batch.vertexY[0][g]);
        __m256i x2 = _mm256_maskz_loadu_epi32(present, &batch.vertexX[1][g]);
        __m256i y2 = _mm256_maskz_loadu_epi32(present, &batch.vertexY[1][g]);
        __m256i x3 = _mm256_maskz_loadu_epi32(present, &batch.vertexX[2][g]);
        __m256i y3 = _mm256_maskz_loadu_epi32(present, &batch.vertexY[2][g]);
        for (int pass = 0; pass < 2; ++pass) {
            const __mmask8 first = _mm256_cmple_epi32_mask(y2, y1);
            __m256i t = x1;
            x1 = _mm256_mask_blend_epi32(first, x1, x2);
            x2 = _mm256_mask_blend_epi32(first, x2, t);
            t = y1;
            y1 = _mm256_mask_blend_epi32(first, y1, y2);
            y2 = _mm256_mask_blend_epi32(first, y2, t);
            const __mmask8 second = _mm256_cmple_epi32_mask(y3, y2);
            t = x2;
            x2 = _mm256_mask_blend_epi32(second, x2, x3);
            x3 = _mm256_mask_blend_epi32(second, x3, t);
            t = y2;
            y2 = _mm256_mask_blend_epi32(second, y2, y3);
            y3 = _mm256_mask_blend_epi32(second, y3, t);
        }
        const __mmask8 twoEqual = (_mm256_cmpeq_epi32_mask(x1, x2) & _mm256_cmpeq_epi32_mask(y1, y2)) |
                                  (_mm256_cmpeq_epi32_mask(x2, x3) & _mm256_cmpeq_epi32_mask(y2, y3)) |
                                  (_mm256_cmpeq_epi32_mask(x1, x3) & _mm256_cmpeq_epi32_mask(y1, y3));
        const __mmask8 allLeft = _mm256_cmplt_epi32_mask(x1, zero) & _mm256_cmplt_epi32_mask(x2, zero) &
                                 _mm256_cmplt_epi32_mask(x3, zero);
        const __mmask8 allRight = _mm256_cmpgt_epi32_mask(x1, right) & _mm256_cmpgt_epi32_mask(x2, right) &
                                  _mm256_cmpgt_epi32_mask(x3, right);
        const __mmask8 dropped = (twoEqual & _mm256_cmpneq_epi32_mask(y1, y3)) | allLeft | allRight |
                                 _mm256_cmpgt_epi32_mask(y1, screenRows) | _mm256_cmplt_epi32_mask(y3, zero);
        __mmask8 drawn = present & static_cast<__mmask8>(~dropped);
        if (drawn == 0) {
            continue;
        }
        const __m512d fx1 = _mm512_cvtepi32_pd(x1), fy1 = _mm512_cvtepi32_pd(y1);
        const __m512d fx2 = _mm512_cvtepi32_pd(x2), fy2 = _mm512_cvtepi32_pd(y2);
        const __m512d fx3 = _mm512_cvtepi32_pd(x3), fy3 = _mm512_cvtepi32_pd(y3);
        // slope(): 0 for an edge of no height.
        const __m512d sa = _mm512_maskz_div_pd(_mm256_cmpneq_epi32_mask(y2, y1), _mm512_sub_pd(fx1, fx2),
                                               _mm512_sub_pd(fy2, fy1));
        const __m512d sb = _mm512_maskz_div_pd(_mm256_cmpneq_epi32_mask(y3, y1), _mm512_sub_pd(fx1, fx3),
                                               _mm512_sub_pd(fy3, fy1));
        const __m512d lowerSlope = _mm512_maskz_div_pd(_mm256_cmpneq_epi32_mask(y3, y2),
                                                       _mm512_sub_pd(fx2, fx3), _mm512_sub_pd(fy3, fy2));
        // P1's empty row only steps.
        const __mmask8 pointedTop = _mm256_cmplt_epi32_mask(y1, y2);
        __m512d xa = _mm512_mask_sub_pd(fx1, pointedTop, fx1, sa);
        __m512d xb = _mm512_mask_sub_pd(fx1, pointedTop, fx1, sb);
        __m256i y = _mm256_mask_add_epi32(y1, pointedTop, y1, one);
        __m512d slopeA = sa;
        const __mmask8 above = drawn & _mm256_cmplt_epi32_mask(y, zero) & _mm256_cmple_epi32_mask(y, y3);
        if (above != 0) {
            alignas(64) double laneA[kBatchLanes], laneB[kBatchLanes], laneSlope[kBatchLanes];
            alignas(32) int32_t laneRow[kBatchLanes];
            alignas(32) int32_t v[6][kBatchLanes];
            _mm256_store_si256(reinterpret_cast<__m256i*>(v[0]), x1);
            _mm256_store_si256(reinterpret_cast<__m256i*>(v[1]), y1);
            _mm256_store_si256(reinterpret_cast<__m256i*>(v[2]), x2);
            _mm256_store_si256(reinterpret_cast<__m256i*>(v[3]), y2);
            _mm256_store_si256(reinterpret_cast<__m256i*>(v[4]), x3);
            _mm256_store_si256(reinterpret_cast<__m256i*>(v[5]), y3);
            _mm512_store_pd(laneA, xa);
            _mm512_store_pd(laneB, xb);
            _mm512_store_pd(laneSlope, slopeA);
            _mm256_store_si256(reinterpret_cast<__m256i*>(laneRow), y);
            for (int32_t l = 0; l < kBatchLanes; ++l) {
                if ((above >> l & 1) != 0) {
                    const WalkStart w = startWalk({v[0][l], v[1][l]}, {v[2][l], v[3][l]}, {v[4][l], v[5][l]});
                    laneA[l] = w.xa;
                    laneB[l] = w.xb;
                    laneSlope[l] = w.sa;
                    laneRow[l] = static_cast<int32_t>(w.y); // 0, or one past p3.y
                }
            }
            xa = _mm512_load_pd(laneA);
            xb = _mm512_load_pd(laneB);
            slopeA = _mm512_load_pd(laneSlope);
            y = _mm256_load_si256(reinterpret_cast<const __m256i*>(laneRow));
        }
        const __m256i rows = _mm256_sub_epi32(_mm256_min_epi32(y3, bottomRow), _mm256_sub_epi32(y, one));
        drawn &= _mm256_cmpgt_epi32_mask(rows, zero);
        const int32_t t = batch.count;
        _mm512_storeu_pd(&batch.sideA[t], _mm512_maskz_compress_pd(drawn, xa));
        _mm512_storeu_pd(&batch.sideB[t], _mm512_maskz_compress_pd(drawn, xb));
        _mm512_storeu_pd(&batch.slopeA[t], _mm512_maskz_compress_pd(drawn, slopeA));
        _mm512_storeu_pd(&batch.slopeB[t], _mm512_maskz_compress_pd(drawn, sb));
        _mm512_storeu_pd(&batch.lowerSlope[t], _mm512_maskz_compress_pd(drawn, lowerSlope));
        _mm512_storeu_pd(&batch.turnX[t], _mm512_maskz_compress_pd(drawn, fx2));
        storeCompressed(&batch.firstRow[t], drawn, y);
        storeCompressed(&batch.turnRow[t], drawn, y2);
        storeCompressed(&batch.rows[t], drawn, rows);
        const __mmask8 inside =
            _mm256_cmpge_epi32_mask(_mm256_min_epi32(_mm256_min_epi32(x1, x2), x3), zero) &
            _mm256_cmple_epi32_mask(_mm256_max_epi32(_mm256_max_epi32(x1, x2), x3), right);
        storeCompressed(&batch.insideColumns[t], drawn,
                        _mm256_mask_mov_epi32(zero, inside, _mm256_set1_epi32(-1)));
        storeCompressed(&batch.baseWord[t], drawn, _mm256_maskz_loadu_epi32(present, &batch.addedWord[g]));
        batch.count += __builtin_popcount(drawn);
    }
}
#endif

#if defined(TORVAN_WIDE_STORES)
// The batch's spans, eight triangles at a time: lanes holds the triangles' numbers, the first one
// the tallest (steps rows). Row k of lane l goes to span record first + k * kBatchLanes + l. Lane
// for lane the same steps, clamps and conversions as walkTriangle's; a lane past its own last row
// steps on and writes records that nothing reads. kClipColumns false when every lane's triangle
// lies within the columns, whose spans the column clip cannot move.
template <bool kClipColumns>
__attribute__((target("avx512f,avx512vl"))) inline void
stepLanes(TriangleBatch& batch, __m512d xa, __m512d xb, __m512d sa, __m512d sb, __m512d lowerSlope,
          __m512d turnX, __m256i turnStep, __m256i rows, const int32_t* lanes, int32_t realLanes,
          int32_t steps, int32_t first) {
    const __m512d lowClip = _mm512_set1_pd(-1.0), highClip = _mm512_set1_pd(kScreenWidth + 1);
    const __m256i zero = _mm256_setzero_si256(), width = _mm256_set1_epi32(kScreenWidth);
    const __m256i ones = _mm256_set1_epi32(-1);
    __m256i widest = zero, step = zero;
    uint32_t* ends = batch.spanEnds + first;
    for (int32_t k = 0; k < steps; ++k, ends += kBatchLanes) {
        const __mmask8 turning = _mm256_cmpeq_epi32_mask(step, turnStep);
        xa = _mm512_mask_mov_pd(xa, turning, turnX);
        sa = _mm512_mask_mov_pd(sa, turning, lowerSlope);
        __m512d low = _mm512_min_pd(xa, xb), high = _mm512_max_pd(xa, xb);
        __m256i left, right;
        if constexpr (kClipColumns) {
            low = _mm512_min_pd(_mm512_max_pd(low, lowClip), highClip);
            high = _mm512_min_pd(_mm512_max_pd(high, lowClip), highClip);
            left = _mm256_min_epi32(_mm256_max_epi32(_mm512_cvtpd_epi32(low), zero), width);
            right = _mm256_min_epi32(_mm512_cvtpd_epi32(high), width);
        } else {
            left = _mm512_cvtpd_epi32(low);
            right = _mm512_cvtpd_epi32(high);
        }
        const __m256i count = _mm256_max_epi32(_mm256_sub_epi32(right, left), zero);
        // Only rows of the lane's own triangle count for its widest span.
        widest = _mm256_mask_max_epi32(widest, _mm256_cmpgt_epi32_mask(rows, step), widest, count);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ends),
                            _mm256_or_si256(left, _mm256_slli_epi32(count, 16)));
        xa = _mm512_sub_pd(xa, sa);
        xb = _mm512_sub_pd(xb, sb);
        step = _mm256_sub_epi32(step, ones);
    }
    alignas(32) int32_t widestOf[kBatchLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(widestOf), widest);
    for (int32_t l = 0; l < realLanes; ++l) {
        batch.spanStart[lanes[l]] = first + l;
        batch.widest[lanes[l]] = widestOf[l];
    }
}

TORVAN_WIDE_FLATTEN void stepGroup(TriangleBatch& batch, const int32_t* lanes, int32_t realLanes,
                                   int32_t steps, int32_t first) {
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
    const __m512d xa = _mm512_i32gather_pd(index, batch.sideA, 8);
    const __m512d xb = _mm512_i32gather_pd(index, batch.sideB, 8);
    const __m512d sa = _mm512_i32gather_pd(index, batch.slopeA, 8);
    const __m512d sb = _mm512_i32gather_pd(index, batch.slopeB, 8);
    const __m512d lowerSlope = _mm512_i32gather_pd(index, batch.lowerSlope, 8);
    const __m512d turnX = _mm512_i32gather_pd(index, batch.turnX, 8);
    // The turn as a step from the first row drawn (negative: taken above the screen already).
    const __m256i turnStep = _mm256_sub_epi32(_mm256_i32gather_epi32(batch.turnRow, index, 4),
                                              _mm256_i32gather_epi32(batch.firstRow, index, 4));
    const __m256i rows = _mm256_i32gather_epi32(batch.rows, index, 4);
    const __m256i inside = _mm256_i32gather_epi32(batch.insideColumns, index, 4);
    if (_mm256_movemask_epi8(inside) == -1) {
        stepLanes<false>(batch, xa, xb, sa, sb, lowerSlope, turnX, turnStep, rows, lanes, realLanes, steps,
                         first);
    } else {
        stepLanes<true>(batch, xa, xb, sa, sb, lowerSlope, turnX, turnStep, rows, lanes, realLanes, steps,
                        first);
    }
}

// The row colour of a bright row (no dimming, so the shift and mask change nothing) or of any row.
template <bool kBright> inline uint32_t tintedWord(uint32_t base, const RowTint& tint) {
    if constexpr (kBright) {
        return base + tint.word;
    } else {
        return ((base + tint.word) >> tint.shift) & tint.mask;
    }
}

// One triangle's spans from its records. kWords is the most words a span has: 8 (one narrow
// masked store), 16 or 32 (one or two wide ones, whatever the row's length: no branch on it) or 0
// (any length). Wider triangles by three or four stores a row measured no faster.
template <bool kBright, int32_t kWords>
__attribute__((target("avx512f,avx512vl"))) inline void
fillRecords(uint32_t* row, const RowTint* tint, const uint32_t* ends, int32_t rows, uint32_t base) {
    const __m512i firstIndices = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int32_t k = 0; k < rows; ++k, row += kScreenWidth, ++tint, ends += kBatchLanes) {
        const uint32_t colour = tintedWord<kBright>(base, *tint);
        uint32_t* start = row + (*ends & 0xFFFF);
        const int32_t count = static_cast<int32_t>(*ends >> 16);
        if constexpr (kWords == 0) {
            WideStores::fill(start, count, colour);
        } else {
            // A bit per word below the count, compared straight into the mask registers.
            const __m512i words = _mm512_set1_epi32(static_cast<int>(colour));
            const __m512i counts = _mm512_set1_epi32(count);
            if constexpr (kWords == 8) {
                _mm256_mask_storeu_epi32(start,
                                         _mm256_cmpgt_epi32_mask(_mm512_castsi512_si256(counts),
                                                                 _mm512_castsi512_si256(firstIndices)),
                                         _mm512_castsi512_si256(words));
            } else {
                // kWords / 16 stores, each of the words below the count among its sixteen.
                for (int32_t chunk = 0; chunk < kWords / 16; ++chunk) {
                    const __m512i indices = _mm512_add_epi32(firstIndices, _mm512_set1_epi32(16 * chunk));
                    _mm512_mask_storeu_epi32(start + 16 * chunk, _mm512_cmpgt_epi32_mask(counts, indices),
                                             words);
                }
            }
        }
    }
}

template <bool kBright>
__attribute__((target("avx512f,avx512vl"))) inline void
fillTriangleRecords(const TriangleBatch& batch, int32_t t, uint32_t* row, const RowTint* tint) {
    const uint32_t* ends = batch.spanEnds + batch.spanStart[t];
    const int32_t rows = batch.rows[t], widest = batch.widest[t];
    const uint32_t base = batch.baseWord[t];
    if (widest <= 8) {
        fillRecords<kBright, 8>(row, tint, ends, rows, base);
    } else if (widest <= 16) {
        fillRecords<kBright, 16>(row, tint, ends, rows, base);
    } else if (widest <= 32) {
        fillRecords<kBright, 32>(row, tint, ends, rows, base);
    } else {
        fillRecords<kBright, 0>(row, tint, ends, rows, base);
    }
}

TORVAN_WIDE_FLATTEN void fillBatch(TriangleBatch& batch) {
    setUpBatch(batch);
    // Tallest first: a counting sort by rows (1..480), so that each group of eight is stepped
    // about as many rows as each of its triangles has. The padding this leaves is at most
    // kBatchLanes rows per row of difference between the tallest and the lowest triangle.
    int32_t next[kScreenHeight + 1] = {};
    for (int32_t t = 0; t < batch.count; ++t) {
        ++next[batch.rows[t]];
    }
    for (int32_t height = kScreenHeight, position = 0; height >= 1; --height) {
        const int32_t triangles = next[height];
        next[height] = position;
        position += triangles;
    }
    for (int32_t t = 0; t < batch.count; ++t) {
        batch.order[next[batch.rows[t]]++] = t;
    }
    int32_t first = 0;
    for (int32_t g = 0; g < batch.count; g += kBatchLanes) {
        int32_t lanes[kBatchLanes];
        const int32_t realLanes = std::min(kBatchLanes, batch.count - g);
        for (int32_t l = 0; l < kBatchLanes; ++l) {
            lanes[l] = batch.order[g + std::min(l, realLanes - 1)]; // spare lanes repeat the last
        }
        const int32_t steps = batch.rows[lanes[0]];
        stepGroup(batch, lanes, realLanes, steps, first);
        first += steps * kBatchLanes;
    }

    const int32_t bandTop = batch.context->rasterInset,
                  bandBottom = kScreenHeight - batch.context->rasterInset;
    for (int32_t t = 0; t < batch.count; ++t) {
        const int32_t top = batch.firstRow[t], bottom = top + batch.rows[t] - 1;
        uint32_t* row = batch.frame->pixels + top * kScreenWidth;
        const RowTint* tint = &batch.tints->row[top];
        if (top >= bandTop && bottom <= bandBottom) {
            fillTriangleRecords<true>(batch, t, row, tint);
        } else {
            fillTriangleRecords<false>(batch, t, row, tint);
        }
    }
}
#endif

// No triangle draws more rows than its vertices' rows span on the screen.
inline int32_t rowBound(int32_t y1, int32_t y2, int32_t y3) {
    const int32_t top = std::max(std::min({y1, y2, y3}), 0);
    const int32_t bottom = std::min(std::max({y1, y2, y3}), kScreenHeight - 1);
    return std::max(bottom - top + 1, 0);
}

#if defined(TORVAN_WIDE_STORES)
__attribute__((target("avx512f,avx512vl"))) inline void copyLanes(void* to, const void* from) {
    _mm256_storeu_si256(static_cast<__m256i*>(to), _mm256_load_si256(static_cast<const __m256i*>(from)));
}

// rowBound of the triangles of `lanes`, summed.
__attribute__((target("avx512f,avx512vl"))) inline int32_t laneRowBound(const TriangleLanes& lanes) {
    const __m256i y1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.y[0]));
    const __m256i y2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.y[1]));
    const __m256i y3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.y[2]));
    const __m256i top =
        _mm256_max_epi32(_mm256_min_epi32(_mm256_min_epi32(y1, y2), y3), _mm256_setzero_si256());
    const __m256i bottom = _mm256_min_epi32(_mm256_max_epi32(_mm256_max_epi32(y1, y2), y3),
                                            _mm256_set1_epi32(kScreenHeight - 1));
    const __mmask8 present = static_cast<__mmask8>((1u << lanes.count) - 1);
    const __m256i rows =
        _mm256_maskz_max_epi32(present, _mm256_sub_epi32(bottom, _mm256_sub_epi32(top, _mm256_set1_epi32(1))),
                               _mm256_setzero_si256());
    // Eight sums of at most 480 each: the horizontal sum cannot overflow.
    const __m128i pairs = _mm_add_epi32(_mm256_castsi256_si128(rows), _mm256_extracti128_si256(rows, 1));
    const __m128i quads = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, 0x4E));
    return _mm_cvtsi128_si32(_mm_add_epi32(quads, _mm_shuffle_epi32(quads, 0xB1)));
}

// Whole lanes to the batch's added triangles from batch.added on (the arrays have room for them).
__attribute__((target("avx512f,avx512vl"))) inline void appendLanes(TriangleBatch& batch,
                                                                    const TriangleLanes& lanes) {
    const int32_t t = batch.added;
    for (int32_t v = 0; v < 3; ++v) {
        copyLanes(&batch.vertexX[v][t], lanes.x[v]);
        copyLanes(&batch.vertexY[v][t], lanes.y[v]);
    }
    copyLanes(&batch.addedWord[t], lanes.word);
}

// addTriangleLanes where the batch takes lanes: flushed first when they might not fit.
__attribute__((target("avx512f,avx512vl"))) void addLanesWide(TriangleBatch& batch,
                                                              const TriangleLanes& lanes) {
    const int32_t rows = laneRowBound(lanes);
    if (batch.added + kBatchLanes > kBatchTriangles || batch.rowBound + rows > kBatchSpans - kBatchPadding) {
        flushTriangles(batch);
    }
    appendLanes(batch, lanes);
    batch.added += lanes.count;
    batch.rowBound += rows;
}
#endif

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

void beginTriangles(TriangleBatch& batch, FrameBuffer& frame, const FrameContext& context,
                    const RowTints& tints) {
    batch.frame = &frame;
    batch.context = &context;
    batch.tints = &tints;
    batch.added = 0;
    batch.rowBound = 0;
}

void addTriangle(TriangleBatch& batch, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                 int32_t r, int32_t g, int32_t b) {
#if defined(TORVAN_WIDE_STORES)
    if (wideStoresAvailable() && packedPaint(batch.tints, r, g, b)) {
        const int32_t rows = rowBound(y1, y2, y3);
        if (batch.added == kBatchTriangles || batch.rowBound + rows > kBatchSpans - kBatchPadding) {
            flushTriangles(batch);
        }
        const int32_t t = batch.added++;
        batch.rowBound += rows;
        batch.vertexX[0][t] = x1;
        batch.vertexY[0][t] = y1;
        batch.vertexX[1][t] = x2;
        batch.vertexY[1][t] = y2;
        batch.vertexX[2][t] = x3;
        batch.vertexY[2][t] = y3;
        batch.addedWord[t] =
            static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
        return;
    }
#endif
    // Filled at once, after what came before it.
    flushTriangles(batch);
    fillSorted(*batch.frame, *batch.context, batch.tints, x1, y1, x2, y2, x3, y3, r, g, b);
}

bool takesTriangleLanes(const TriangleBatch& batch) {
    return wideStoresAvailable() && batch.tints != nullptr && batch.tints->packed;
}

void addTriangleLanes(TriangleBatch& batch, const TriangleLanes& lanes) {
#if defined(TORVAN_WIDE_STORES)
    if (takesTriangleLanes(batch)) {
        addLanesWide(batch, lanes);
        return;
    }
#endif
    for (int32_t l = 0; l < lanes.count; ++l) {
        const int32_t word = static_cast<int32_t>(lanes.word[l]);
        addTriangle(batch, lanes.x[0][l], lanes.y[0][l], lanes.x[1][l], lanes.y[1][l], lanes.x[2][l],
                    lanes.y[2][l], word >> 16 & 0xFF, word >> 8 & 0xFF, word & 0xFF);
    }
}

void flushTriangles(TriangleBatch& batch) {
#if defined(TORVAN_WIDE_STORES)
    if (batch.added > 0) {
        fillBatch(batch);
    }
#endif
    batch.added = 0;
    batch.rowBound = 0;
}
