// The private heap: a bump allocator over a list of calloc'ed chunks. Chunk memory is zero
// when it arrives and is never handed out twice, so every allocation is zero-filled without a
// memset; large requests get a chunk of their own, so the fresh pages that calloc maps for
// them are never touched before the caller writes them.
#include "platform/heap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// Under AddressSanitizer every allocation is followed by a poisoned gap and the unused rest of
// each chunk is poisoned, so that a read or write past the end of one allocation into the next
// is reported as it would be with separate system allocations.
#if defined(__SANITIZE_ADDRESS__)
#define TORVAN_HEAP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVAN_HEAP_POISON 1
#endif
#endif
#ifdef TORVAN_HEAP_POISON
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace {

constexpr size_t kAlignBytes = 16;
constexpr size_t kFirstChunkBytes = 64 * 1024;
constexpr size_t kMaxChunkBytes = 4 * 1024 * 1024; // growth stops here
// A request above this gets a chunk of its own instead of wasting the rest of a shared one.
constexpr size_t kOwnChunkBytes = 256 * 1024;

struct alignas(kAlignBytes) Chunk {
    Chunk* next;
    size_t sizeInBytes; // the whole chunk, this head included
};

constexpr size_t kChunkHeadBytes = sizeof(Chunk);
static_assert(kChunkHeadBytes % kAlignBytes == 0);
#ifdef TORVAN_HEAP_POISON
constexpr size_t kGapBytes = kAlignBytes; // poisoned bytes behind every allocation
#else
constexpr size_t kGapBytes = 0;
#endif

} // namespace

struct PlatformHeap {
    Chunk* chunks;         // newest first; the first one is the one being filled
    size_t used;           // bytes of chunks->data handed out, from the chunk head on
    size_t nextChunkBytes; // size of the next shared chunk
    size_t reservedBytes;  // sum of the chunk sizes plus this record
    size_t capBytes;
};

namespace {

// A new chunk of `chunkBytes` (head included) linked in after the current one (own == true)
// or as the new current one. Null when it would pass the cap or calloc fails.
Chunk* addChunk(PlatformHeap* heap, size_t chunkBytes, bool own) {
    if (chunkBytes > heap->capBytes - heap->reservedBytes) {
        return nullptr;
    }
    auto* chunk = static_cast<Chunk*>(std::calloc(1, chunkBytes));
    if (!chunk) {
        return nullptr;
    }
    chunk->sizeInBytes = chunkBytes;
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<uint8_t*>(chunk) + kChunkHeadBytes,
                              chunkBytes - kChunkHeadBytes);
    heap->reservedBytes += chunkBytes;
    if (own && heap->chunks) {
        // Behind the current chunk, so that the current chunk's free space stays in use.
        chunk->next = heap->chunks->next;
        heap->chunks->next = chunk;
    } else {
        chunk->next = heap->chunks;
        heap->chunks = chunk;
        // An own chunk that becomes the current one is full from the start.
        heap->used = own ? chunkBytes : kChunkHeadBytes;
    }
    return chunk;
}

} // namespace

PlatformHeap* heapCreate(size_t capBytes) {
    if (capBytes < sizeof(PlatformHeap)) {
        return nullptr;
    }
    auto* heap = static_cast<PlatformHeap*>(std::calloc(1, sizeof(PlatformHeap)));
    if (!heap) {
        return nullptr;
    }
    heap->nextChunkBytes = kFirstChunkBytes;
    heap->reservedBytes = sizeof(PlatformHeap);
    heap->capBytes = capBytes;
    return heap;
}

void* heapAlloc(PlatformHeap* heap, size_t bytes) {
    if (!heap) {
        return nullptr;
    }
    // Rounded up to the alignment; a request this large could never fit under any cap.
    if (bytes > SIZE_MAX / 2) {
        return nullptr;
    }
    size_t rounded = (bytes + kGapBytes + kAlignBytes - 1) & ~(kAlignBytes - 1);
    if (rounded == 0) {
        rounded = kAlignBytes;
    }
    if (heap->chunks && rounded <= heap->chunks->sizeInBytes - heap->used) {
        void* memory = reinterpret_cast<uint8_t*>(heap->chunks) + heap->used;
        heap->used += rounded;
        ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
        return memory;
    }
    if (rounded > kOwnChunkBytes) {
        Chunk* chunk = addChunk(heap, kChunkHeadBytes + rounded, true);
        if (!chunk) {
            return nullptr;
        }
        ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<uint8_t*>(chunk) + kChunkHeadBytes, bytes);
        return reinterpret_cast<uint8_t*>(chunk) + kChunkHeadBytes;
    }
    size_t chunkBytes = std::max(heap->nextChunkBytes, kChunkHeadBytes + rounded);
    if (!addChunk(heap, chunkBytes, false)) {
        // Near the cap: a chunk just big enough may still fit.
        chunkBytes = kChunkHeadBytes + rounded;
        if (!addChunk(heap, chunkBytes, false)) {
            return nullptr;
        }
    }
    if (heap->nextChunkBytes < kMaxChunkBytes) {
        heap->nextChunkBytes *= 2;
    }
    void* memory = reinterpret_cast<uint8_t*>(heap->chunks) + heap->used;
    heap->used += rounded;
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
    return memory;
}

void heapDestroy(PlatformHeap* heap) {
    if (!heap) {
        return;
    }
    for (Chunk* chunk = heap->chunks; chunk;) {
        Chunk* next = chunk->next;
        ASAN_UNPOISON_MEMORY_REGION(chunk, chunk->sizeInBytes);
        std::free(chunk);
        chunk = next;
    }
    std::free(heap);
}

size_t heapReservedBytes(const PlatformHeap* heap) {
    return heap ? heap->reservedBytes : 0;
}
