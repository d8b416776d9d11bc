// The numbers a pattern cell stores for its effects: the effect column (0..9, then A = 10 up
// to Z = 35), the sub-effects of the extended effect Exy (by x, the parameter's high nibble)
// and of the extra-fine portamento Xxy, and the volume column's commands (by the volume byte's
// high nibble). The file format fixes every value; nothing here may be renumbered.
#pragma once

#include <cstdint>

namespace txm {

// The effect column.
constexpr uint8_t kEffectArpeggio = 0x00;                  // 0xy
constexpr uint8_t kEffectPortamentoUp = 0x01;              // 1xx
constexpr uint8_t kEffectPortamentoDown = 0x02;            // 2xx
constexpr uint8_t kEffectTonePortamento = 0x03;            // 3xx
constexpr uint8_t kEffectVibrato = 0x04;                   // 4xy
constexpr uint8_t kEffectTonePortamentoVolumeSlide = 0x05; // 5xy
constexpr uint8_t kEffectVibratoVolumeSlide = 0x06;        // 6xy
constexpr uint8_t kEffectTremolo = 0x07;                   // 7xy
constexpr uint8_t kEffectSetPanning = 0x08;                // 8xx
constexpr uint8_t kEffectSampleOffset = 0x09;              // 9xx
constexpr uint8_t kEffectVolumeSlide = 0x0A;               // Axy
constexpr uint8_t kEffectPositionJump = 0x0B;              // Bxx
constexpr uint8_t kEffectSetVolume = 0x0C;                 // Cxx
constexpr uint8_t kEffectPatternBreak = 0x0D;              // Dxy
constexpr uint8_t kEffectExtended = 0x0E;                  // Exy, sub-effect x below
constexpr uint8_t kEffectSpeedOrBpm = 0x0F;                // Fxx: speed below 32, else BPM
constexpr uint8_t kEffectGlobalVolume = 0x10;              // Gxx
constexpr uint8_t kEffectGlobalVolumeSlide = 0x11;         // Hxy
constexpr uint8_t kEffectKeyOff = 0x14;                    // Kxx
constexpr uint8_t kEffectEnvelopePosition = 0x15;          // Lxx
constexpr uint8_t kEffectPanningSlide = 0x19;              // Pxy
constexpr uint8_t kEffectMultiRetrigger = 0x1B;            // Rxy
constexpr uint8_t kEffectTremor = 0x1D;                    // Txy
constexpr uint8_t kEffectExtraFinePortamento = 0x21;       // Xxy, sub-effect x below

// Handler tables: the row tick's covers 0..X, the other ticks' 0..T (nothing later acts there).
constexpr int32_t kRowEffectCount = kEffectExtraFinePortamento + 1;
constexpr int32_t kTickEffectCount = kEffectTremor + 1;

// Exy, by x.
constexpr uint8_t kExtendedFinePortamentoUp = 0x1;   // E1y
constexpr uint8_t kExtendedFinePortamentoDown = 0x2; // E2y
constexpr uint8_t kExtendedGlissando = 0x3;          // E3y
constexpr uint8_t kExtendedVibratoControl = 0x4;     // E4y
constexpr uint8_t kExtendedSetFinetune = 0x5;        // E5y
constexpr uint8_t kExtendedPatternLoop = 0x6;        // E6y
constexpr uint8_t kExtendedTremoloControl = 0x7;     // E7y
constexpr uint8_t kExtendedSetPanning = 0x8;         // E8y
constexpr uint8_t kExtendedRetrigger = 0x9;          // E9y
constexpr uint8_t kExtendedFineVolumeUp = 0xA;       // EAy
constexpr uint8_t kExtendedFineVolumeDown = 0xB;     // EBy
constexpr uint8_t kExtendedNoteCut = 0xC;            // ECy
constexpr uint8_t kExtendedNoteDelay = 0xD;          // EDy
constexpr uint8_t kExtendedPatternDelay = 0xE;       // EEy

// The row tick's table of Exy handlers covers E0..EE; EF is ignored.
constexpr int32_t kExtendedRowCount = kExtendedPatternDelay + 1;

// Xxy, by x.
constexpr uint8_t kExtraFinePortamentoUp = 0x1;   // X1y
constexpr uint8_t kExtraFinePortamentoDown = 0x2; // X2y

// The volume column: bytes 0x10..0x50 set the volume (byte - 16); from 0x60 on, the high
// nibble is the command and the low nibble its value.
constexpr uint8_t kVolumeColumnSetFirst = 0x10;
constexpr uint8_t kVolumeColumnSetLast = 0x50;
constexpr uint8_t kVolumeColumnSlideDown = 0x6;      // 6y, every tick
constexpr uint8_t kVolumeColumnSlideUp = 0x7;        // 7y, every tick
constexpr uint8_t kVolumeColumnFineDown = 0x8;       // 8y, row tick
constexpr uint8_t kVolumeColumnFineUp = 0x9;         // 9y, row tick
constexpr uint8_t kVolumeColumnVibratoSpeed = 0xA;   // Ay
constexpr uint8_t kVolumeColumnVibrato = 0xB;        // By: depth, and the vibrato itself
constexpr uint8_t kVolumeColumnSetPanning = 0xC;     // Cy
constexpr uint8_t kVolumeColumnPanningLeft = 0xD;    // Dy
constexpr uint8_t kVolumeColumnPanningRight = 0xE;   // Ey
constexpr uint8_t kVolumeColumnTonePortamento = 0xF; // Fy

} // namespace txm
