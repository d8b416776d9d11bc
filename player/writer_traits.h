// What a module's tracker name (the 20 bytes at offset 38 of the file header) says about how the
// tracker that wrote it plays the module, where that differs from the format's own tracker. The
// loader reads it once; the tracker rules consult it (player/rules.h).
#pragma once
#include <cstdint>

namespace txm {

using WriterTraits = uint8_t;

enum WriterTrait : uint8_t {
    // The writing tracker played each sample's stored finetune at full precision, not in steps
    // of 8: OpenMPT from 1.17.02.46 up to 1.22.07.18 (and the plain "1.17" it wrote).
    kWriterFineFinetune = 1,
    // Order values 254 and 255 that name no stored pattern are the tracker's markers of a
    // skipped position and of the song's end, not patterns: OpenMPT and ModPlug Tracker.
    kWriterOrderMarkers = 2,
};

// The traits of the tracker whose name is `name` (not zero-terminated, any bytes).
WriterTraits writerTraits(const char (&name)[20]);

} // namespace txm
