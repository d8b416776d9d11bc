// The MOD format: recognising a MOD by its header, loading it into the song's records, and the
// Amiga period table its notes are played from.
//
// A MOD is found by its content, never by its file name: a 31-sample MOD by the four letters at
// byte 1080 that name its channel count, a 15-sample MOD (no letters) by checks on its header
// that random data or a text practically never passes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/xm_records.h"

namespace txm {

constexpr size_t kModHeaderBytes = 1084;   // 31 samples and the four letters
constexpr size_t kOldModHeaderBytes = 600; // 15 samples, no letters

// What a MOD's header says about its layout.
struct ModLayout {
    int32_t channels;    // 1..32
    int32_t samples;     // 31 or 15
    bool pairedPatterns; // FLT8: each 8-channel pattern is stored as two 4-channel halves
    char signature[5];   // the four letters as stored, "" for a 15-sample MOD
};

// Recognises a MOD from its first `headBytes` bytes (up to kModHeaderBytes; fewer when the file
// is shorter) and the whole file's size. False when it is none.
bool identifyMod(const uint8_t* head, size_t headBytes, uint64_t fileSize, ModLayout& layout);

// Loads the MOD of `layout` through the active reader into player.song, player.moduleName and
// the song's heap, and fills player.loadReport (missingBytes is left to the caller). Non-zero on
// success.
int32_t loadMod(PlayerState& player, const ModLayout& layout);

// The Amiga period table: 16 finetunes (0..7, then 8..15 for -8..-1) of 36 notes C-1..B-3 and
// a 0 after each row, as the tracker lays it out (an arpeggio past B-3 reads on into the 0 and
// the next finetune's row).
constexpr int32_t kAmigaNotes = 36;
constexpr int32_t kAmigaRowEntries = kAmigaNotes + 1;
// Entry `index` of the table read as one run (finetune row x kAmigaRowEntries + note); 0 outside.
int32_t amigaTableEntry(int32_t index);

// The note (XM numbering: 37 = C-1 of the Amiga table) nearest to a stored period; 0 for no
// period. Periods beyond the table map to the notes of the octaves around it.
uint8_t modNoteOfPeriod(uint32_t period);
constexpr int32_t kModFirstNote = 37; // the note number of period 856, C-1 at finetune 0

} // namespace txm
