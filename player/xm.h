// The music player's public operations. One player per process; every operation may be called
// from any one thread that owns the player (not from several at once). Results: 0 on failure,
// non-zero on success, unless stated otherwise.
#pragma once
#include <cstdint>

// Source kinds, the third argument of xmPlay.
constexpr int32_t kSourceResource = 0; // a named data resource (any value below 1)
constexpr int32_t kSourceMemory = 1;   // module bytes in memory
constexpr int32_t kSourceFile = 2;     // a file name (2 or more)

// A table of named byte blobs compiled into a program: what kSourceResource reads from.
struct ResourceEntry {
    const char* name;
    const uint8_t* data;
    uint32_t sizeInBytes;
};
struct ResourceTable {
    const ResourceEntry* entries;
    uint32_t count;
};

// Starts a module. sizeOrModule: the byte size for kSourceMemory, a const ResourceTable* for
// kSourceResource (0 = the program's own table), ignored for kSourceFile. A null source only
// stops what plays and returns 0.
int32_t xmPlay(const void* source, uintptr_t sizeOrModule, int32_t sourceKind);
int32_t xmStop();                  // always 0
int32_t xmPause();                 // the device's result, 0 when nothing plays
int32_t xmResume();                // the device's result, 0 when nothing plays
void xmSetVolume(uint32_t volume); // master volume 0..64 (64 = unity); larger counts as 64
uint32_t xmGetLevels();            // high 16 bits mean |left|, low 16 bits mean |right|, one block
int32_t xmGetTime();               // song time in milliseconds of the block being heard
const char* xmGetModuleName();     // up to 20 characters; empty when stopped
