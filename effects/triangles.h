// The one polygon primitive: a triangle filled row by row, tinted by the row's background colour
// and dimmed to a quarter outside the raster band.
#pragma once
#include <cstdint>

#include "effects/frame_buffer.h"
#include "effects/frame_context.h"

// Vertices in screen pixels, any order, possibly off screen; r, g, b are base colours 0..200
// added to the row colour of context.background; rows outside context.rasterInset ..
// 480 - context.rasterInset are drawn at a quarter.
void fillTriangle(FrameBuffer& frame, const FrameContext& context, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t x3, int32_t y3, int32_t r, int32_t g, int32_t b);

// The row tints of one frame packed for many triangles: per row the background colour as one
// 0x00RRGGBB word, and the shift and mask that dim a tinted word to a quarter per channel
// outside the bright band. Exact only while no channel sum leaves 0..255, so `packed` is set
// only when every row channel is 0..kPackedRowMax, and the overload of fillTriangle below uses
// the words only for base colours 0..kPackedBaseMax (anything else takes the plain path).
constexpr int32_t kPackedBaseMax = 200;
constexpr int32_t kPackedRowMax = 255 - kPackedBaseMax;

struct RowTint {
    uint32_t word;  // the row's background colour
    uint32_t shift; // 0 inside the bright band, 2 outside
    uint32_t mask;  // keeps each channel's own bits after the shift
};

struct RowTints {
    bool packed = false;
    RowTint row[kScreenHeight];
};

// Fills `tints` from the context's background rows and bright band.
void prepareRowTints(RowTints& tints, const FrameContext& context);

// fillTriangle with the row tints prepared for this frame's context: the same pixels.
void fillTriangle(FrameBuffer& frame, const FrameContext& context, const RowTints& tints, int32_t x1,
                  int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t r, int32_t g,
                  int32_t b);

// Many triangles of one frame filled together, with exactly the pixels of one fillTriangle (with
// the same row tints) after another in the order they were added. Where the processor has the
// wide stores, the triangles are kept as given until a flush; then their set-ups are worked out
// eight at a time, the spans of eight triangles of about the same height are stepped together
// and kept as records, and every triangle's spans are filled in the order the triangles came.
// Elsewhere (and for base colours the packed tints do not take) a triangle is filled as soon as
// it is added, after those before it.
//
// All of it lives in the batch (no allocation): the triangles since the last flush and the
// span records they make.
constexpr int32_t kBatchTriangles = 1024; // triangles between two flushes
constexpr int32_t kBatchSpans = 32768;    // span records between two flushes, groups padded
constexpr int32_t kBatchLanes = 8;        // triangles stepped together
constexpr int32_t kBatchPadding = kBatchLanes * kScreenHeight; // the most the padding of groups can take

struct TriangleBatch {
    // Where the triangles go, set by beginTriangles.
    FrameBuffer* frame = nullptr;
    const FrameContext* context = nullptr;
    const RowTints* tints = nullptr;

    int32_t added = 0;    // triangles since the last flush, as given
    int32_t rowBound = 0; // the most rows they can draw, summed
    int32_t vertexX[3][kBatchTriangles + kBatchLanes], vertexY[3][kBatchTriangles + kBatchLanes];
    uint32_t addedWord[kBatchTriangles + kBatchLanes]; // base colour as 0x00RRGGBB
    // At a flush, the triangles that draw something, in the order added: where each one's walk
    // starts (both sides at the first row drawn, after the rows above the screen were stepped),
    // the slopes the sides step by per row, where side a turns onto the lower edge, the rows
    // drawn and the base colour.
    int32_t count = 0;
    // (kBatchLanes more of each: the set-up stores whole vectors of eight.)
    double sideA[kBatchTriangles + kBatchLanes], sideB[kBatchTriangles + kBatchLanes];
    double slopeA[kBatchTriangles + kBatchLanes], slopeB[kBatchTriangles + kBatchLanes];
    double lowerSlope[kBatchTriangles + kBatchLanes], turnX[kBatchTriangles + kBatchLanes];
    int32_t firstRow[kBatchTriangles + kBatchLanes], turnRow[kBatchTriangles + kBatchLanes];
    int32_t rows[kBatchTriangles + kBatchLanes];
    int32_t insideColumns[kBatchTriangles + kBatchLanes]; // -1: every vertex in columns 0..640, else 0
    uint32_t baseWord[kBatchTriangles + kBatchLanes];
    // Worked out at a flush: triangles by height, and where each one's span records start
    // (records of one triangle are kBatchLanes apart) and its widest span in words.
    int32_t order[kBatchTriangles];
    int32_t spanStart[kBatchTriangles], widest[kBatchTriangles];
    // Per span: its first column and its length in words, as first | length << 16.
    uint32_t spanEnds[kBatchSpans];
};

// Starts a batch drawing into `frame` with `tints` prepared for `context`; all three must outlive
// the batch's last flush.
void beginTriangles(TriangleBatch& batch, FrameBuffer& frame, const FrameContext& context,
                    const RowTints& tints);
// One triangle, as fillTriangle takes it with row tints; filled by the next flush at the latest.
void addTriangle(TriangleBatch& batch, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                 int32_t r, int32_t g, int32_t b);
// Up to kBatchLanes triangles at once, for callers that work out eight at a time.
struct TriangleLanes {
    int32_t count = 0; // triangles in lanes 0..count - 1
    alignas(32) int32_t x[3][kBatchLanes], y[3][kBatchLanes];
    alignas(32) uint32_t word[kBatchLanes]; // base colour 0x00RRGGBB, each channel 0..kPackedBaseMax
};
// Whether the batch takes TriangleLanes: it fills eight at a time on this processor and this
// frame's row tints are packed. Otherwise triangles go through addTriangle.
bool takesTriangleLanes(const TriangleBatch& batch);
// The triangles of `lanes` in lane order, as addTriangle would take them one after another.
void addTriangleLanes(TriangleBatch& batch, const TriangleLanes& lanes);
// Fills every triangle added since the last flush.
void flushTriangles(TriangleBatch& batch);
