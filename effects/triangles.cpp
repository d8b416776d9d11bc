// fillTriangle: integer vertices, filled row by row with one flat colour per row. The row colour
// is the base colour plus the row's background colour, at a quarter outside the raster band.
#include "effects/triangles.h"

#include <algorithm>
#include <utility>

#include "effects/background.h"
#include "effects/draw_helpers.h"
#include "effects/frame_buffer.h"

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

// Columns left..right - 1 of row y (0..479) in the row colour; nothing when right <= left
// (fillRun takes an empty or negative count as nothing to do, so there is no branch here).
template <bool kPacked>
inline void paintSpan(const SpanPaint& paint, int32_t y, int32_t left, int32_t right) {
    // An empty span starts at most one past the row's last column; nothing is stored there.
    fillRun(paint.pixels + y * kScreenWidth + left, right - left, rowColour<kPacked>(paint, y));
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

template <bool kClipColumns, bool kPacked>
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
    for (; y <= yEnd; ++y) {
        if (y == turn) {
            xa = p2.x;
            sa = lowerSlope;
        }
        int32_t left, right;
        if constexpr (kClipColumns) {
            clippedEnds(xa, xb, left, right);
        } else {
            left = nearestInRange(std::min(xa, xb));
            right = nearestInRange(std::max(xa, xb));
        }
        paintSpan<kPacked>(paint, static_cast<int32_t>(y), left, right);
        xa -= sa;
        xb -= sb;
    }
}

template <bool kPacked>
inline void walkEitherWay(bool insideColumns, const SpanPaint& paint, const Vertex& p1, const Vertex& p2,
                          const Vertex& p3) {
    if (insideColumns) {
        walkTriangle<false, kPacked>(paint, p1, p2, p3);
    } else {
        walkTriangle<true, kPacked>(paint, p1, p2, p3);
    }
}

inline void walkAnyPaint(bool packed, bool insideColumns, const SpanPaint& paint, const Vertex& p1,
                         const Vertex& p2, const Vertex& p3) {
    if (packed) {
        walkEitherWay<true>(insideColumns, paint, p1, p2, p3);
    } else {
        walkEitherWay<false>(insideColumns, paint, p1, p2, p3);
    }
}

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
    walkAnyPaint(packed, insideColumns, paint, p1, p2, p3);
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
