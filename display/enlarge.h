// Nearest-neighbour enlargement by a whole factor: every source pixel becomes a factor x factor
// block, no filtering, so a picture enlarged by 2 equals the same picture scaled 200% by any
// pixel-replicating scaler. Used to put a scaled frame straight into a window's own pixels.
#pragma once
#include <cstdint>

constexpr int32_t kEnlargeMaxFactor = 8;

// source: width x height pixels, rows packed, first row at the top. destination: height * factor
// rows of width * factor pixels, destinationStride pixels from the start of one row to the next
// (at least width * factor), first row at the top. factor: 1..kEnlargeMaxFactor. Only the
// enlarged picture is written; whatever lies between the end of a row and the next row stays.
void enlargeFrame(const uint32_t* source, int32_t width, int32_t height, int32_t factor,
                  uint32_t* destination, int32_t destinationStride);
