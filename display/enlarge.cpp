// Each source row is expanded once into the first of its factor destination rows (every pixel
// repeated factor times across), and that row is then copied factor - 1 times below it while it
// is still in the cache. The expansion has one loop per factor, so that the repeat count is a
// constant the compiler unrolls.
#include "display/enlarge.h"

#include <cassert>
#include <cstddef>
#include <cstring>

namespace {

using RowExpander = void (*)(const uint32_t* source, int32_t width, uint32_t* destination);

template <int32_t kFactor> void expandRow(const uint32_t* source, int32_t width, uint32_t* destination) {
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t pixel = source[x];
        for (int32_t k = 0; k < kFactor; ++k) {
            destination[x * kFactor + k] = pixel;
        }
    }
}

template <> void expandRow<1>(const uint32_t* source, int32_t width, uint32_t* destination) {
    std::memcpy(destination, source, size_t(width) * sizeof(uint32_t));
}

constexpr RowExpander kExpanders[kEnlargeMaxFactor] = {expandRow<1>, expandRow<2>, expandRow<3>,
                                                       expandRow<4>, expandRow<5>, expandRow<6>,
                                                       expandRow<7>, expandRow<8>};

} // namespace

void enlargeFrame(const uint32_t* source, int32_t width, int32_t height, int32_t factor,
                  uint32_t* destination, int32_t destinationStride) {
    assert(factor >= 1 && factor <= kEnlargeMaxFactor && destinationStride >= width * factor);
    const RowExpander expand = kExpanders[factor - 1];
    const size_t rowBytes = size_t(width) * size_t(factor) * sizeof(uint32_t);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* first = destination + ptrdiff_t(y) * factor * destinationStride;
        expand(source + ptrdiff_t(y) * width, width, first);
        for (int32_t k = 1; k < factor; ++k) {
            std::memcpy(first + ptrdiff_t(k) * destinationStride, first, rowBytes);
        }
    }
}
