// The tile grid: 9 x 7 small solids, each rotated, projected with perspective, culled face by
// face, shaded by its projected area and filled with fillTriangle. Sizes ease towards the
// current tile page.
//
// Every sine and cosine of the grid depends on a tile's column, its row or its diagonal only
// (the rotation about x on the column, about y on the row, the colour waves on the centre's x or
// y, the breathing of the size on x + y), so a frame works each out once per column, row or
// diagonal and the 63 tiles share them: about a hundred evaluations instead of eight hundred.
#include "effects/tile_grid.h"

// The 512-bit intrinsics start from undefined vectors, which GCC 12 reports as uninitialised
// variables wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/draw_helpers.h"
#include "effects/triangles.h"
#include "effects/wide_stores.h"

namespace {

constexpr double kTileSizeMax = 3.9;
constexpr double kSizeStepDivisor = 25.0; // a size moves by frameScale / 25 per frame
constexpr double kPerspectiveDepth = 40.0;
constexpr int32_t kChannelMax = 200; // base colours stay <= 200 so that base + row colour <= 255
constexpr int32_t kFirstCentre = 35; // centre of column 1 and of row 1, pixels
constexpr int32_t kTileStep = 70;    // from one centre to the next, pixels

// Nearest integer of a colour sum, clamped to 0..kChannelMax. The clamp in double first keeps a
// far-off sum inside int32 and changes no result.
inline int32_t channelValue(double sum) {
    return std::clamp(nearestInt(std::clamp(sum, -1.0, kChannelMax + 1.0)), 0, kChannelMax);
}

struct Rotation {
    double cosA, sinA, cosB, sinB, cosG, sinG; // about x (A), y (B) and z (G)
};

// The colour waves of one tile: each channel's wave along x and along y.
struct TileWaves {
    double redX, redY, greenX, greenY, blueX, blueY;
};

#if defined(__SSE2__)
// floorInt of both lanes into out[0] and out[1]: truncation, less one where that rose above the
// value. A lane out of int32's range (or not a number) truncates to INT32_MIN and is left there,
// as floorInt gives it.
inline void floorPair(__m128d values, int32_t* out) {
    const __m128i truncated = _mm_cvttpd_epi32(values);
    const __m128d back = _mm_cvtepi32_pd(truncated);
    // All ones in the low two words where the truncation is above the value, as 32-bit lanes.
    const __m128i above = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(back, values)), 0x08);
    const __m128i inRange =
        _mm_xor_si128(_mm_cmpeq_epi32(truncated, _mm_set1_epi32(INT32_MIN)), _mm_set1_epi32(-1));
    const __m128i floored = _mm_add_epi32(truncated, _mm_and_si128(above, inRange));
    out[0] = _mm_cvtsi128_si32(floored);
    out[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(floored, 1));
}
#endif

#if defined(TORVAN_WIDE_STORES)
// projectRotated's vertices 1..vertexCount (at most 14) eight at a time, lane for lane the same
// operations in the same order, and floorInt's value (INT32_MIN out of range) the same way as
// floorPair.
TORVAN_WIDE_FLATTEN void projectWide(TileGridState& grid, const SolidTables& solid, const Rotation& r,
                                     double scale, double cx, double cy, int32_t vertexCount) {
    const __m512d cosA = _mm512_set1_pd(r.cosA), sinA = _mm512_set1_pd(r.sinA);
    const __m512d cosB = _mm512_set1_pd(r.cosB), sinB = _mm512_set1_pd(r.sinB);
    const __m512d cosG = _mm512_set1_pd(r.cosG), sinG = _mm512_set1_pd(r.sinG);
    const __m512d depth = _mm512_set1_pd(kPerspectiveDepth), one = _mm512_set1_pd(1.0);
    const __m512d scales = _mm512_set1_pd(scale), centreX = _mm512_set1_pd(cx), centreY = _mm512_set1_pd(cy);
    const __m256i lowest = _mm256_set1_epi32(INT32_MIN), ones = _mm256_set1_epi32(1);
    for (int32_t i = 1; i <= vertexCount; i += 8) {
        const __mmask8 lanes = static_cast<__mmask8>((1u << std::min(8, vertexCount + 1 - i)) - 1);
        const __m512d x = _mm512_maskz_loadu_pd(lanes, &solid.vertexX[i]);
        const __m512d y = _mm512_maskz_loadu_pd(lanes, &solid.vertexY[i]);
        const __m512d z = _mm512_maskz_loadu_pd(lanes, &solid.vertexZ[i]);
        const __m512d y1 = _mm512_add_pd(_mm512_mul_pd(cosA, y), _mm512_mul_pd(sinA, z));
        const __m512d z1 = _mm512_sub_pd(_mm512_mul_pd(cosA, z), _mm512_mul_pd(sinA, y));
        const __m512d x2 = _mm512_sub_pd(_mm512_mul_pd(cosB, x), _mm512_mul_pd(sinB, z1));
        const __m512d z2 = _mm512_add_pd(_mm512_mul_pd(sinB, x), _mm512_mul_pd(cosB, z1));
        const __m512d x3 = _mm512_sub_pd(_mm512_mul_pd(cosG, x2), _mm512_mul_pd(sinG, y1));
        const __m512d y3 = _mm512_add_pd(_mm512_mul_pd(sinG, x2), _mm512_mul_pd(cosG, y1));
        const __m512d w = _mm512_add_pd(_mm512_div_pd(z2, depth), one);
        const __m512d px = _mm512_add_pd(_mm512_mul_pd(_mm512_div_pd(x3, w), scales), centreX);
        const __m512d py = _mm512_add_pd(_mm512_mul_pd(_mm512_div_pd(y3, w), scales), centreY);
        for (int32_t axis = 0; axis < 2; ++axis) {
            const __m512d values = axis == 0 ? px : py;
            const __m256i truncated = _mm512_cvttpd_epi32(values);
            const __mmask8 above = _mm512_cmp_pd_mask(_mm512_cvtepi32_pd(truncated), values, _CMP_GT_OQ) &
                                   _mm256_cmpneq_epi32_mask(truncated, lowest);
            _mm256_mask_storeu_epi32(axis == 0 ? &grid.projX[i] : &grid.projY[i], lanes,
                                     _mm256_mask_sub_epi32(truncated, above, truncated, ones));
        }
    }
}
#endif

void projectRotated(TileGridState& grid, const SolidTables& solid, const Rotation& r, double scale,
                    int32_t centreX, int32_t centreY) {
    const int32_t vertexCount = std::clamp(solid.vertexCount, 0, kVertexCount);
    if (scale == 0.0) {
        // Every vertex lands exactly on the centre (0 x anything finite + centre = centre).
        for (int32_t i = 1; i <= vertexCount; ++i) {
            grid.projX[i] = centreX;
            grid.projY[i] = centreY;
        }
        return;
    }
    const double cx = centreX, cy = centreY;
#if defined(TORVAN_WIDE_STORES)
    if (wideStoresAvailable()) {
        projectWide(grid, solid, r, scale, cx, cy, vertexCount);
        return;
    }
#endif
    int32_t i = 1;
#if defined(__SSE2__)
    // Two vertices at a time: the same operations in the same order on each lane (and no fused
    // multiply-add in either form), so every lane equals the one-vertex form below.
    const __m128d cosA = _mm_set1_pd(r.cosA), sinA = _mm_set1_pd(r.sinA);
    const __m128d cosB = _mm_set1_pd(r.cosB), sinB = _mm_set1_pd(r.sinB);
    const __m128d cosG = _mm_set1_pd(r.cosG), sinG = _mm_set1_pd(r.sinG);
    const __m128d depth = _mm_set1_pd(kPerspectiveDepth), one = _mm_set1_pd(1.0), scales = _mm_set1_pd(scale);
    for (; i + 1 <= vertexCount; i += 2) {
        const __m128d x = _mm_loadu_pd(&solid.vertexX[i]), y = _mm_loadu_pd(&solid.vertexY[i]);
        const __m128d z = _mm_loadu_pd(&solid.vertexZ[i]);
        const __m128d y1 = _mm_add_pd(_mm_mul_pd(cosA, y), _mm_mul_pd(sinA, z));
        const __m128d z1 = _mm_sub_pd(_mm_mul_pd(cosA, z), _mm_mul_pd(sinA, y));
        const __m128d x2 = _mm_sub_pd(_mm_mul_pd(cosB, x), _mm_mul_pd(sinB, z1));
        const __m128d z2 = _mm_add_pd(_mm_mul_pd(sinB, x), _mm_mul_pd(cosB, z1));
        const __m128d x3 = _mm_sub_pd(_mm_mul_pd(cosG, x2), _mm_mul_pd(sinG, y1));
        const __m128d y3 = _mm_add_pd(_mm_mul_pd(sinG, x2), _mm_mul_pd(cosG, y1));
        const __m128d w = _mm_add_pd(_mm_div_pd(z2, depth), one);
        const __m128d px = _mm_add_pd(_mm_mul_pd(_mm_div_pd(x3, w), scales), _mm_set1_pd(cx));
        const __m128d py = _mm_add_pd(_mm_mul_pd(_mm_div_pd(y3, w), scales), _mm_set1_pd(cy));
        floorPair(px, &grid.projX[i]);
        floorPair(py, &grid.projY[i]);
    }
#endif
    for (; i <= vertexCount; ++i) {
        const double x = solid.vertexX[i], y = solid.vertexY[i], z = solid.vertexZ[i];
        // About x, then y, then z.
        const double y1 = r.cosA * y + r.sinA * z;
        const double z1 = r.cosA * z - r.sinA * y;
        const double x2 = r.cosB * x - r.sinB * z1;
        const double z2 = r.sinB * x + r.cosB * z1;
        const double x3 = r.cosG * x2 - r.sinG * y1;
        const double y3 = r.sinG * x2 + r.cosG * y1;
        const double w = z2 / kPerspectiveDepth + 1.0;
        grid.projX[i] = floorInt(x3 / w * scale + cx);
        grid.projY[i] = floorInt(y3 / w * scale + cy);
    }
}

// The waves along x of a tile centred in column centreX, and those along y of one in row centreY:
// a grid works each out once per column or row.
void wavesAlongX(TileWaves& waves, int32_t centreX, double p) {
    const double cx = centreX;
    waves.redX = 50.0 * std::sin((cx / 11.0 + p) / 23.0);
    waves.greenX = 35.0 * std::sin((cx / 5.0 + p) / 39.0);
    waves.blueX = 35.0 * std::sin((cx / 6.0 + p) / 38.0);
}

void wavesAlongY(TileWaves& waves, int32_t centreY, double p) {
    const double cy = centreY;
    waves.redY = 50.0 * std::cos((cy / 13.0 + p) / 21.0);
    waves.greenY = 35.0 * std::cos((cy / 9.0 + p) / 31.0);
    waves.blueY = 35.0 * std::cos((cy / 10.0 + p) / 32.0);
}

TileWaves tileWaves(int32_t centreX, int32_t centreY, double p) {
    TileWaves waves;
    wavesAlongX(waves, centreX, p);
    wavesAlongY(waves, centreY, p);
    return waves;
}

constexpr int32_t kFaceLanes = (kFaceCount + kBatchLanes) / kBatchLanes * kBatchLanes;

// The corners of every face as vertex numbers, read from the solid's tables once for all the
// tiles that share it; faces whose corners are not vertices of the solid are left out.
// Past count, up to whole lanes of eight, the corners are vertex 0 and the colours 0.
struct FaceCorners {
    int32_t count = 0;
    alignas(32) int32_t a[kFaceLanes] = {}, b[kFaceLanes] = {}, c[kFaceLanes] = {}, d[kFaceLanes] = {};
    alignas(64) double red[kFaceLanes] = {}, green[kFaceLanes] = {}, blue[kFaceLanes] = {}; // the faces' own
};

FaceCorners faceCorners(const SolidTables& solid) {
    FaceCorners corners;
    const int32_t faceCount = std::clamp(solid.faceCount, 0, kFaceCount);
    for (int32_t f = 1; f <= faceCount; ++f) {
        const int32_t a = nearestInt(solid.faceA[f]), b = nearestInt(solid.faceB[f]);
        const int32_t c = nearestInt(solid.faceC[f]), d = nearestInt(solid.faceD[f]);
        if (std::min({a, b, c, d}) < 1 || std::max({a, b, c, d}) > kVertexCount) {
            continue; // not a vertex of the solid
        }
        const int32_t i = corners.count++;
        corners.a[i] = a;
        corners.b[i] = b;
        corners.c[i] = c;
        corners.d[i] = d;
        corners.red[i] = solid.faceRed[f];
        corners.green[i] = solid.faceGreen[f];
        corners.blue[i] = solid.faceBlue[f];
    }
    return corners;
}

// fill(x1, y1, x2, y2, x3, y3, r, g, b) draws one triangle.
template <typename Fill>
void drawFaces(const TileGridState& grid, const FaceCorners& corners, const TileWaves& waves, Fill fill) {
    const int32_t* projX = grid.projX;
    const int32_t* projY = grid.projY;
    // First the faces turned towards the viewer, in table order, with their cross products:
    // which ones they are depends on the tile's turn, so they are sorted out without a branch.
    int32_t visible[kFaceCount + 1];
    double visibleCross[kFaceCount + 1];
    int32_t visibleCount = 0;
    for (int32_t i = 0; i < corners.count; ++i) {
        const int32_t a = corners.a[i], b = corners.b[i], c = corners.c[i];
        // Differences taken in double so that no int32 subtraction can overflow.
        const double e1x = double(projX[a]) - double(projX[b]);
        const double e1y = double(projY[a]) - double(projY[b]);
        const double e2x = double(projX[c]) - double(projX[b]);
        const double e2y = double(projY[c]) - double(projY[b]);
        const double cross = e1x * e2y - e1y * e2x;
        visible[visibleCount] = i;
        visibleCross[visibleCount] = cross;
        visibleCount += cross < 0.0; // cross >= 0: turned away from the viewer, or no area
    }
    for (int32_t k = 0; k < visibleCount; ++k) {
        const int32_t i = visible[k];
        const int32_t a = corners.a[i], b = corners.b[i], c = corners.c[i], d = corners.d[i];
        // The larger the face is on screen, the brighter.
        const double shade = -visibleCross[k] / 16.0;
        const int32_t red = channelValue(shade + corners.red[i] + waves.redX + waves.redY + 101.0);
        const int32_t green = channelValue(shade + corners.green[i] + waves.greenX + waves.greenY + 71.0);
        const int32_t blue = channelValue(shade + corners.blue[i] + waves.blueX + waves.blueY + 71.0);
        fill(projX[a], projY[a], projX[b], projY[b], projX[c], projY[c], red, green, blue);
        // With d = c (every face of the built-in solid) the second triangle is a line, which fills
        // nothing unless a and c lie on one row.
        if (d != c || projY[a] == projY[c]) {
            fill(projX[a], projY[a], projX[d], projY[d], projX[c], projY[c], red, green, blue);
        }
    }
}

#if defined(TORVAN_WIDE_STORES)
// channelValue of eight sums.
__attribute__((target("avx512f,avx512vl"))) inline __m256i channelValues(__m512d sum) {
    const __m512d clamped =
        _mm512_min_pd(_mm512_max_pd(sum, _mm512_set1_pd(-1.0)), _mm512_set1_pd(kChannelMax + 1.0));
    return _mm256_min_epi32(_mm256_max_epi32(_mm512_cvtpd_epi32(clamped), _mm256_setzero_si256()),
                            _mm256_set1_epi32(kChannelMax));
}

// Lanes lanes[0..7] of `from` (16 words).
__attribute__((target("avx512f,avx512vl"))) inline __m256i pick(__m512i from, const int32_t* lanes) {
    const __m512i index = _mm512_castsi256_si512(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)));
    return _mm512_castsi512_si256(_mm512_permutexvar_epi32(index, from));
}

// The visible lanes of `values`, in order, to to[0..] (all eight words written).
__attribute__((target("avx512f,avx512vl"))) inline void putVisible(int32_t* to, __mmask8 visible,
                                                                   __m256i values) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(to), _mm256_maskz_compress_epi32(visible, values));
}

// drawFaces eight faces at a time into a batch that takes TriangleLanes: lane for lane the same
// differences, products, culling, shading and clamps. A group of faces where any visible face
// also has its second triangle to fill is handed to drawFaces' own loop, in order.
TORVAN_WIDE_FLATTEN void addFaceLanes(TriangleBatch& batch, const TileGridState& grid,
                                      const FaceCorners& corners, const TileWaves& waves) {
    // The vertices' projections as lanes 0..kVertexCount of one vector each.
    const __mmask16 vertices = static_cast<__mmask16>((1u << (kVertexCount + 1)) - 1);
    const __m512i projX = _mm512_maskz_loadu_epi32(vertices, grid.projX);
    const __m512i projY = _mm512_maskz_loadu_epi32(vertices, grid.projY);
    const __m512d redWaves = _mm512_set1_pd(waves.redX), redRows = _mm512_set1_pd(waves.redY);
    const __m512d greenWaves = _mm512_set1_pd(waves.greenX), greenRows = _mm512_set1_pd(waves.greenY);
    const __m512d blueWaves = _mm512_set1_pd(waves.blueX), blueRows = _mm512_set1_pd(waves.blueY);
    for (int32_t g = 0; g < corners.count; g += kBatchLanes) {
        const __m256i ax = pick(projX, &corners.a[g]), ay = pick(projY, &corners.a[g]);
        const __m256i bx = pick(projX, &corners.b[g]), by = pick(projY, &corners.b[g]);
        const __m256i cx = pick(projX, &corners.c[g]), cy = pick(projY, &corners.c[g]);
        const __m512d e1x = _mm512_sub_pd(_mm512_cvtepi32_pd(ax), _mm512_cvtepi32_pd(bx));
        const __m512d e1y = _mm512_sub_pd(_mm512_cvtepi32_pd(ay), _mm512_cvtepi32_pd(by));
        const __m512d e2x = _mm512_sub_pd(_mm512_cvtepi32_pd(cx), _mm512_cvtepi32_pd(bx));
        const __m512d e2y = _mm512_sub_pd(_mm512_cvtepi32_pd(cy), _mm512_cvtepi32_pd(by));
        const __m512d cross = _mm512_sub_pd(_mm512_mul_pd(e1x, e2y), _mm512_mul_pd(e1y, e2x));
        const __mmask8 faces = static_cast<__mmask8>((1u << std::min(kBatchLanes, corners.count - g)) - 1);
        const __mmask8 visible = faces & _mm512_cmp_pd_mask(cross, _mm512_setzero_pd(), _CMP_LT_OQ);
        if (visible == 0) {
            continue;
        }
        // -cross / 16: the sign flipped exactly, then the division.
        const __m512d shade = _mm512_div_pd(
            _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(cross), _mm512_set1_epi64(INT64_MIN))),
            _mm512_set1_pd(16.0));
        const __m512d hundredOne = _mm512_set1_pd(101.0), seventyOne = _mm512_set1_pd(71.0);
        const __m256i red = channelValues(_mm512_add_pd(
            _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(shade, _mm512_load_pd(&corners.red[g])), redWaves),
                          redRows),
            hundredOne));
        const __m256i green = channelValues(_mm512_add_pd(
            _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(shade, _mm512_load_pd(&corners.green[g])), greenWaves),
                          greenRows),
            seventyOne));
        const __m256i blue = channelValues(_mm512_add_pd(
            _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(shade, _mm512_load_pd(&corners.blue[g])), blueWaves),
                          blueRows),
            seventyOne));
        const __m256i word =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(red, 16), _mm256_slli_epi32(green, 8)), blue);
        const __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(&corners.d[g]));
        const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(&corners.c[g]));
        const __mmask8 second = visible & (_mm256_cmpneq_epi32_mask(d, c) | _mm256_cmpeq_epi32_mask(ay, cy));
        if (second != 0) {
            // Some face has a second triangle, (a, d, c), which goes right after its first.
            alignas(32) uint32_t words[kBatchLanes];
            _mm256_store_si256(reinterpret_cast<__m256i*>(words), word);
            for (int32_t l = 0; l < kBatchLanes; ++l) {
                if ((visible >> l & 1) == 0) {
                    continue;
                }
                const int32_t i = g + l;
                const int32_t a = corners.a[i], b = corners.b[i], cc = corners.c[i], dd = corners.d[i];
                const int32_t r = static_cast<int32_t>(words[l] >> 16),
                              gg = static_cast<int32_t>(words[l] >> 8 & 0xFF),
                              bb = static_cast<int32_t>(words[l] & 0xFF);
                addTriangle(batch, grid.projX[a], grid.projY[a], grid.projX[b], grid.projY[b], grid.projX[cc],
                            grid.projY[cc], r, gg, bb);
                if ((second >> l & 1) != 0) {
                    addTriangle(batch, grid.projX[a], grid.projY[a], grid.projX[dd], grid.projY[dd],
                                grid.projX[cc], grid.projY[cc], r, gg, bb);
                }
            }
            continue;
        }
        TriangleLanes lanes;
        lanes.count = __builtin_popcount(visible);
        putVisible(lanes.x[0], visible, ax);
        putVisible(lanes.y[0], visible, ay);
        putVisible(lanes.x[1], visible, bx);
        putVisible(lanes.y[1], visible, by);
        putVisible(lanes.x[2], visible, cx);
        putVisible(lanes.y[2], visible, cy);
        putVisible(reinterpret_cast<int32_t*>(lanes.word), visible, word);
        addTriangleLanes(batch, lanes);
    }
}
#endif

} // namespace

void easeTileSizes(TileGridState& grid, const TilePages& pages, int32_t tilePage, double frameScale) {
    if (tilePage < 1 || tilePage > kTilePageCount) {
        return; // tilePage is 1..3; anything else would read outside the pages
    }
    for (int32_t row = 1; row <= kGridRows; ++row) {
        for (int32_t column = 1; column <= kGridColumns; ++column) {
            double& size = grid.tileSize[column * 8 + row];
            // 0 shrinks, 1 grows, any other target holds the size.
            const int32_t target = pages[column][row][tilePage];
            if (target == 0) {
                size -= frameScale / kSizeStepDivisor;
                if (size < 0.0) {
                    size = 0.0;
                }
            }
            if (target == 1) {
                size += frameScale / kSizeStepDivisor;
                if (size > kTileSizeMax) {
                    size = kTileSizeMax;
                }
            }
        }
    }
}

void projectSolid(TileGridState& grid, const SolidTables& solid, const TilePose& pose) {
    const Rotation rotation{std::cos(pose.angleX), std::sin(pose.angleX), std::cos(pose.angleY),
                            std::sin(pose.angleY), std::cos(pose.angleZ), std::sin(pose.angleZ)};
    projectRotated(grid, solid, rotation, pose.objectScale, pose.centreX, pose.centreY);
}

void drawSolid(FrameBuffer& frame, const FrameContext& context, const TileGridState& grid,
               const SolidTables& solid, int32_t centreX, int32_t centreY) {
    RowTints tints;
    prepareRowTints(tints, context);
    drawFaces(grid, faceCorners(solid), tileWaves(centreX, centreY, context.scenePhase),
              [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t r,
                  int32_t g,
                  int32_t b) { fillTriangle(frame, context, tints, x1, y1, x2, y2, x3, y3, r, g, b); });
}

// Rows from the top, tiles left to right. Each tile turns 1 radian further about x than its left
// neighbour and 1 radian further about y than the tile above it; the angles are summed one step
// at a time, as the grid walks.
void drawTileGrid(FrameBuffer& frame, const FrameContext& context, TileGridState& grid, TriangleBatch& batch,
                  const SolidTables& solid, const GridSpin& spin) {
    const double p = context.scenePhase;
    double cosX[kGridColumns + 1], sinX[kGridColumns + 1], cosY[kGridRows + 1], sinY[kGridRows + 1];
    double angle = spin.spinX;
    for (int32_t column = 1; column <= kGridColumns; ++column, angle += 1.0) {
        grid.columnAngleX[column] = angle;
        cosX[column] = std::cos(angle);
        sinX[column] = std::sin(angle);
    }
    angle = spin.spinY;
    for (int32_t row = 1; row <= kGridRows; ++row, angle += 1.0) {
        grid.rowAngleY[row] = angle;
        cosY[row] = std::cos(angle);
        sinY[row] = std::sin(angle);
    }
    const double cosZ = std::cos(spin.spinZ), sinZ = std::sin(spin.spinZ);
    // The size breathes with the half-sum of the centre's coordinates: one value per diagonal.
    double breath[kGridColumns + kGridRows + 1];
    for (int32_t diagonal = 2; diagonal <= kGridColumns + kGridRows; ++diagonal) {
        const int32_t centreSum = 2 * kFirstCentre + kTileStep * (diagonal - 2);
        breath[diagonal] = std::sin((centreSum / 2.0 + p) / 15);
    }
    TileWaves columnWaves[kGridColumns + 1] = {}, rowWaves[kGridRows + 1] = {}; // x and y parts only
    for (int32_t column = 1; column <= kGridColumns; ++column) {
        wavesAlongX(columnWaves[column], kFirstCentre + kTileStep * (column - 1), p);
    }
    for (int32_t row = 1; row <= kGridRows; ++row) {
        wavesAlongY(rowWaves[row], kFirstCentre + kTileStep * (row - 1), p);
    }

    const FaceCorners corners = faceCorners(solid);
    RowTints tints; // the same for every tile of the frame
    prepareRowTints(tints, context);
    beginTriangles(batch, frame, context, tints);
    const bool lanes = takesTriangleLanes(batch);
    const auto add = [&batch](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                              int32_t r, int32_t g,
                              int32_t b) { addTriangle(batch, x1, y1, x2, y2, x3, y3, r, g, b); };
    for (int32_t row = 1; row <= kGridRows; ++row) {
        const int32_t centreY = kFirstCentre + kTileStep * (row - 1);
        for (int32_t column = 1; column <= kGridColumns; ++column) {
            const int32_t centreX = kFirstCentre + kTileStep * (column - 1);
            const double size = grid.tileSize[column * 8 + row];
            const double scale = size / 2 * breath[column + row] + size;
            const Rotation rotation{cosX[column], sinX[column], cosY[row], sinY[row], cosZ, sinZ};
            projectRotated(grid, solid, rotation, scale, centreX, centreY);
            const TileWaves& x = columnWaves[column];
            const TileWaves& y = rowWaves[row];
            const TileWaves waves{x.redX, y.redY, x.greenX, y.greenY, x.blueX, y.blueY};
#if defined(TORVAN_WIDE_STORES)
            if (lanes) {
                addFaceLanes(batch, grid, corners, waves);
                continue;
            }
#endif
            drawFaces(grid, corners, waves, add);
        }
    }
    flushTriangles(batch);
}
