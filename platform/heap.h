// A private growable heap: zero-filled allocations from chunks of system memory, all freed by
// one call. Nothing is freed piecemeal. Not thread-safe; one heap belongs to one thread at a time.
#pragma once
#include <cstddef>

struct PlatformHeap;

// A new empty heap whose chunks together may hold at most capBytes of system memory (the
// chunk bookkeeping included). Null when the system refuses.
PlatformHeap* heapCreate(size_t capBytes);

// `bytes` of zero-filled memory aligned to 16 bytes, valid until heapDestroy. Null when the
// request would take the heap past its cap, when the system refuses, or when heap is null.
// A request of 0 bytes gives a valid, unique pointer.
void* heapAlloc(PlatformHeap* heap, size_t bytes);

// As heapAlloc, for memory the caller fills from start to end right away (a module's decoded
// samples). A request of megabytes then lies on transparent huge pages where the system grants
// them: a few page faults instead of one per 4 KiB page, and no more resident memory, since
// every page is written anyway.
void* heapAllocFilled(PlatformHeap* heap, size_t bytes);

// Frees every allocation of the heap and the heap itself. A null heap is ignored.
void heapDestroy(PlatformHeap* heap);

// System memory the heap holds now, in bytes (never above its cap).
size_t heapReservedBytes(const PlatformHeap* heap);
