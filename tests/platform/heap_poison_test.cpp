// Under AddressSanitizer the private heap poisons the gap behind every allocation and the unused
// rest of its chunks, so that overruns inside the song's memory are reported.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/heap.h"

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_TEST_ASAN 1
#endif
#endif
#ifdef HEAP_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

TEST(HeapPoison, BytesBehindEveryAllocationArePoisoned) {
#ifndef HEAP_TEST_ASAN
    GTEST_SKIP() << "only built with AddressSanitizer";
#else
    // Small ones sharing a chunk, one filling the rest of a chunk, and one with a chunk of its own.
    static const size_t kSizes[] = {1, 15, 16, 17, 100, 4096, 300000, 0, 7};
    PlatformHeap* heap = heapCreate(size_t(64) << 20);
    ASSERT_NE(heap, nullptr);
    for (size_t bytes : kSizes) {
        auto* memory = static_cast<uint8_t*>(heapAlloc(heap, bytes));
        ASSERT_NE(memory, nullptr) << bytes << " bytes";
        EXPECT_EQ(__asan_region_is_poisoned(memory, bytes), nullptr)
            << "expected all of " << bytes << " bytes usable";
        EXPECT_TRUE(__asan_address_is_poisoned(memory + bytes))
            << "expected the byte behind " << bytes << " bytes poisoned, got usable";
        for (size_t i = 0; i < bytes; ++i) {
            ASSERT_EQ(memory[i], 0) << "byte " << i << " of " << bytes;
        }
    }
    heapDestroy(heap);
#endif
}
