// The private heap: zero-filled, aligned, separate allocations, a hard cap, one-call destroy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/heap.h"

namespace {

TEST(Heap, AllocationsAreZeroFilledAlignedAndDisjoint) {
    PlatformHeap* heap = heapCreate(256 << 20);
    ASSERT_NE(heap, nullptr);
    // Small, medium and large requests, so that shared chunks, new chunks and own chunks are used;
    // in odd rounds as filled requests, whose own chunks from 2 MiB on are mapped on their own.
    static const size_t sizes[] = {0,     1,      15, 16,      17, 100,     4000,
                                   70000, 300000, 3,  5000000, 7,  2097152, 2097153};
    std::vector<std::pair<uint8_t*, size_t>> blocks;
    for (int round = 0; round < 4; ++round) {
        for (size_t size : sizes) {
            auto* p =
                static_cast<uint8_t*>(round % 2 == 0 ? heapAlloc(heap, size) : heapAllocFilled(heap, size));
            ASSERT_NE(p, nullptr) << "size " << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "size " << size;
            static const uint8_t zeros[5000000] = {};
            ASSERT_EQ(std::memcmp(p, zeros, size), 0) << "size " << size;
            std::memset(p, 0xA5, size);
            blocks.push_back({p, size});
        }
    }
    // Every block still holds its own fill: no two overlap.
    for (auto [p, size] : blocks) {
        std::vector<uint8_t> fill(size + 1, 0xA5);
        ASSERT_EQ(std::memcmp(p, fill.data(), size), 0) << "size " << size;
    }
    for (size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_NE(blocks[i].first, blocks[i - 1].first);
    }
    heapDestroy(heap);
}

TEST(Heap, RequestsPastTheCapFailAndTheHeapStaysUsable) {
    const size_t cap = 8 << 20;
    PlatformHeap* heap = heapCreate(cap);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heapAlloc(heap, cap), nullptr);
    EXPECT_EQ(heapAllocFilled(heap, cap), nullptr);
    EXPECT_EQ(heapAlloc(heap, SIZE_MAX), nullptr);
    EXPECT_EQ(heapAlloc(heap, SIZE_MAX - 8), nullptr);
    size_t total = 0;
    while (void* p = heapAlloc(heap, 100000)) {
        (void)p;
        total += 100000;
        ASSERT_LE(heapReservedBytes(heap), cap);
    }
    EXPECT_GT(total, cap * 9 / 10) << "the cap is used nearly to the full";
    EXPECT_LE(heapReservedBytes(heap), cap);
    // Small requests may still fit into what is left.
    heapAlloc(heap, 16);
    EXPECT_LE(heapReservedBytes(heap), cap);
    heapDestroy(heap);
}

TEST(Heap, NullHeapIsHarmless) {
    EXPECT_EQ(heapAlloc(nullptr, 16), nullptr);
    EXPECT_EQ(heapAllocFilled(nullptr, 1 << 22), nullptr);
    heapDestroy(nullptr);
    EXPECT_EQ(heapReservedBytes(nullptr), 0u);
    EXPECT_EQ(heapCreate(0), nullptr);
}

} // namespace
