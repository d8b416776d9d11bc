// The private heap: a bump allocator over a list of calloc'ed chunks. Chunk memory is zero
// when it arrives and is never handed out twice, so every allocation is zero-filled without a
// memset; large requests get a chunk of their own, so the fresh pages that calloc maps for
// them are never touched before the caller writes them. A large request that the caller fills
// at once (heapAllocFilled) gets a chunk mapped on a huge-page boundary instead, its whole
// 2 MiB pages offered to the kernel's transparent huge pages.
#include "platform/heap.h"

#include <sys/mman.h>
#include <unistd.h>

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
    size_t mappedBytes; // 0: from calloc; else mapped here, this many bytes from the head on
};

#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_HUGEPAGE)
#define TORVAN_HEAP_HUGE_PAGES 1
// A filled request's own chunk of at least this size is mapped on a boundary of it: one page
// fault per 2 MiB instead of 512 where the kernel grants a huge page. Smaller chunks hold no
// whole huge page.
constexpr size_t kHugePageBytes = size_t(2) << 20;
#endif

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

#ifdef TORVAN_HEAP_HUGE_PAGES
// chunkBytes of fresh zero pages starting on a huge-page boundary, the whole huge pages among
// them advised as such; the mapping's length goes to mappedBytes. Null when mmap refuses.
Chunk* mapHugeChunk(size_t chunkBytes, size_t& mappedBytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    mappedBytes = (chunkBytes + page - 1) / page * page;
    // Mapped one huge page longer, then the parts before the boundary and after the chunk
    // given back.
    const size_t spanBytes = mappedBytes + kHugePageBytes;
    void* span = mmap(nullptr, spanBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (span == MAP_FAILED) {
        return nullptr;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(span);
    const uintptr_t start = (first + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t end = start + mappedBytes;
    if (start > first) {
        munmap(span, start - first);
    }
    if (first + spanBytes > end) {
        munmap(reinterpret_cast<void*>(end), first + spanBytes - end);
    }
    // Advice only: where the kernel has no huge page to give, the chunk has small pages.
    madvise(reinterpret_cast<void*>(start), mappedBytes & ~(kHugePageBytes - 1), MADV_HUGEPAGE);
    return reinterpret_cast<Chunk*>(start);
}
#endif

// chunkBytes of zeroed memory for a chunk (head included): calloc'ed, or mapped for a filled
// chunk of its own that can hold a huge page. Null when the system refuses.
Chunk* newChunk(size_t chunkBytes, bool filledOwn) {
#ifdef TORVAN_HEAP_HUGE_PAGES
    if (filledOwn && chunkBytes >= kHugePageBytes) {
        size_t mappedBytes = 0;
        Chunk* chunk = mapHugeChunk(chunkBytes, mappedBytes);
        if (chunk) {
            chunk->mappedBytes = mappedBytes;
        }
        return chunk;
    }
#else
    (void)filledOwn;
#endif
    return static_cast<Chunk*>(std::calloc(1, chunkBytes));
}

// A new chunk of `chunkBytes` (head included) linked in after the current one (own == true)
// or as the new current one. Null when it would pass the cap or the system refuses.
Chunk* addChunk(PlatformHeap* heap, size_t chunkBytes, bool own, bool filled) {
    if (chunkBytes > heap->capBytes - heap->reservedBytes) {
        return nullptr;
    }
    Chunk* chunk = newChunk(chunkBytes, own && filled);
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

namespace {

void* allocate(PlatformHeap* heap, size_t bytes, bool filled) {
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
        Chunk* chunk = addChunk(heap, kChunkHeadBytes + rounded, true, filled);
        if (!chunk) {
            return nullptr;
        }
        ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<uint8_t*>(chunk) + kChunkHeadBytes, bytes);
        return reinterpret_cast<uint8_t*>(chunk) + kChunkHeadBytes;
    }
    size_t chunkBytes = std::max(heap->nextChunkBytes, kChunkHeadBytes + rounded);
    if (!addChunk(heap, chunkBytes, false, false)) {
        // Near the cap: a chunk just big enough may still fit.
        chunkBytes = kChunkHeadBytes + rounded;
        if (!addChunk(heap, chunkBytes, false, false)) {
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

} // namespace

void* heapAlloc(PlatformHeap* heap, size_t bytes) {
    return allocate(heap, bytes, false);
}

void* heapAllocFilled(PlatformHeap* heap, size_t bytes) {
    return allocate(heap, bytes, true);
}

void heapDestroy(PlatformHeap* heap) {
    if (!heap) {
        return;
    }
    for (Chunk* chunk = heap->chunks; chunk;) {
        Chunk* next = chunk->next;
        ASAN_UNPOISON_MEMORY_REGION(chunk, chunk->sizeInBytes);
        if (chunk->mappedBytes != 0) {
            munmap(chunk, chunk->mappedBytes);
        } else {
            std::free(chunk);
        }
        chunk = next;
    }
    std::free(heap);
}

size_t heapReservedBytes(const PlatformHeap* heap) {
    return heap ? heap->reservedBytes : 0;
}
