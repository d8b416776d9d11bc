// ModuleReader: the operations through which the loader reads a module, whatever its source.
//
// Memory and resource sources read a byte range with these rules: read(destination, n) copies n
// bytes and advances the position by n when position + n lies below the size; otherwise it
// copies what is left (if anything) and, if anything was left, still advances by n; seek(offset,
// relative) moves to offset (plus the position when relative is non-zero), at most to the size,
// and returns the new position. A read past the end leaves the rest of the destination as it
// was, so zero-filled destinations read as zeros. The file source reads and seeks a regular
// file with the same meaning.
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/xm.h"

namespace txm {

struct ModuleReaderState;

struct ModuleReader {
    // Opens the source (module bytes, resource name or file name); the result goes back to
    // close. kNoModuleHandle when the source cannot be opened: reads then copy nothing.
    intptr_t (*open)(ModuleReaderState& state, const void* source);
    void (*read)(ModuleReaderState& state, void* destination, size_t bytes);
    uint64_t (*seek)(ModuleReaderState& state, int64_t offset, int32_t relative);
    void (*close)(ModuleReaderState& state, intptr_t handle);
    uint64_t (*size)(ModuleReaderState& state); // bytes in the open source, 0 when none is open
};

constexpr intptr_t kNoModuleHandle = -1;

// The state of the sources, one per player.
struct ModuleReaderState {
    const uint8_t* base;        // memory and resource: the bytes
    uint64_t sizeInBytes;       // memory and resource: their count
    uint64_t position;          // memory and resource: the read position (may pass the size)
    uintptr_t sizeOrModule;     // xmPlay's second argument
    int fileDescriptor;         // file: the open file, -1 when none
    const ModuleReader* active; // the reader of the current load
};

// The active reader of a state, bound to it: what the loader reads through.
struct ModuleStream {
    ModuleReaderState& state;
    intptr_t open(const void* source) const { return state.active->open(state, source); }
    void read(void* destination, size_t bytes) const { state.active->read(state, destination, bytes); }
    uint64_t seek(int64_t offset, int32_t relative) const {
        return state.active->seek(state, offset, relative);
    }
    void close(intptr_t handle) const { state.active->close(state, handle); }
    uint64_t size() const { return state.active->size(state); }
};

// Chooses the reader for sourceKind (1 memory, below 1 resource, 2 and more file), keeps
// sizeOrModule for it, sets the position to 0 and makes it the active reader of `state`.
ModuleStream selectModuleReader(ModuleReaderState& state, int32_t sourceKind, uintptr_t sizeOrModule);

// The table that a resource source with a null table reads: the program's own resources.
// Empty until the program registers one (e.g. the intro's built-in module).
void setProgramResources(const ResourceTable* table);
const ResourceTable* programResources();

} // namespace txm
