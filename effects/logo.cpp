// The logo: a 320 x 480 palette picture on the left of the screen, one colour keyed out, swaying
// like a banner fixed at its foot. The picture is converted once at start-up into 0x00RRGGBB and
// every row's opaque span is found, so a frame only walks the opaque part of each row. For the
// wide stores the rows are also coded as palette entries, a byte per pixel, so that a frame reads
// a quarter of the sprite's bytes.
#include "effects/logo.h"

#include <algorithm>
#include <cmath>

#include "effects/draw_helpers.h"
#include "effects/wide_stores.h"

namespace {

constexpr int32_t kSpriteRows = kLogoHeight + 1;   // rows 0..480 in the sprite store
constexpr int32_t kSpriteColumns = kLogoWidth + 1; // columns 0..320
constexpr int32_t kScreenLeft = 10;                // screen x of sprite column 0 at rest
constexpr double kTopAmplitude = 9.0;              // sway of the top row, pixels
constexpr double kAmplitudeStep = 0.02;            // amplitude lost per row downwards
constexpr int32_t kPrefetchRows = 4;               // sprite rows asked for ahead of their copy
constexpr int32_t kLineWords = 16;                 // words per 64-byte cache line
constexpr int32_t kGroupColumns = kLogoWidth / kLogoGroups;
constexpr int32_t kChunkColumns = kLogoWidth / kLogoChunks;

int32_t spriteAt(const LogoState& logo, int32_t column, int32_t row) {
    return logo.logoSprite[row + column * kSpriteRows];
}

} // namespace

int32_t logoKeyColour(const LogoState& logo) {
    return spriteAt(logo, 1, 1);
}

void loadLogoPalette(LogoState& logo) {
    for (int32_t i = 0; i < 256; ++i) {
        logo.paletteRed[i] = logo.sourcePalette[3 * i];
        logo.paletteGreen[i] = logo.sourcePalette[3 * i + 1];
        logo.paletteBlue[i] = logo.sourcePalette[3 * i + 2];
    }
    for (int32_t i = 0; i < kLogoWidth * kLogoHeight; ++i) {
        logo.logoPixels[i] = logo.sourcePicture[i];
    }
}

void buildLogoSprite(LogoState& logo, int32_t offsetX, int32_t offsetY) {
    for (int32_t row = 0; row < kLogoHeight; ++row) {
        for (int32_t column = 1; column < kLogoWidth; ++column) { // column 0 is never used
            const int32_t i = logo.logoPixels[row * kLogoWidth + column];
            putSpritePixel(logo, offsetX + column, offsetY + row,
                           logo.paletteRed[i] << 16 | logo.paletteGreen[i] << 8 | logo.paletteBlue[i]);
        }
    }
}

void putSpritePixel(LogoState& logo, int32_t column, int32_t row, int32_t colour) {
    // Offsets that push a pixel outside the store drop it.
    if (column < 0 || column >= kSpriteColumns || row < 0 || row >= kSpriteRows) {
        return;
    }
    logo.logoSprite[row + column * kSpriteRows] = colour;
}

namespace {

// Adds the colours of the group's drawn pixels that palette[0 .. used - 1] lacks; the new count
// of entries in use, or -1 when they would not fit in one palette (the entries from used on are
// then scratch).
int32_t addGroupColours(uint32_t* palette, int32_t used, const int32_t* pixels, bool firstGroup,
                        int32_t key) {
    for (int32_t c = firstGroup ? 1 : 0; c < kGroupColumns; ++c) { // column 0 is never drawn
        const uint32_t colour = static_cast<uint32_t>(pixels[c]);
        if (pixels[c] == key || std::find(palette, palette + used, colour) != palette + used) {
            continue;
        }
        if (used == kLogoPaletteColours) {
            return -1;
        }
        palette[used++] = colour;
    }
    return used;
}

// The chunk masks and the palette-coded groups of every row (see LogoState::groupIndex). Each
// 64-column band of the picture keeps one palette down the rows as long as their colours fit in
// it, and starts a new one where they do not: the logo needs a few hundred palettes.
void codeLogoGroups(LogoState& logo) {
    const int32_t key = logoKeyColour(logo);
    for (int32_t row = 0; row < kLogoHeight; ++row) {
        for (int32_t k = 0; k < kLogoChunks; ++k) {
            uint16_t mask = 0;
            for (int32_t c = 0; c < kChunkColumns; ++c) {
                const int32_t column = k * kChunkColumns + c;
                if (column > 0 && logo.logoRows[row * kLogoWidth + column] != key) {
                    mask = static_cast<uint16_t>(mask | 1u << c);
                }
            }
            logo.chunkMask[row * kLogoChunks + k] = mask;
        }
    }
    int32_t palettes = 0;
    for (int32_t g = 0; g < kLogoGroups; ++g) {
        int32_t current = -1, used = 0; // the band's palette and its entries in use
        for (int32_t row = 0; row < kLogoHeight; ++row) {
            const int32_t group = row * kLogoGroups + g;
            const int32_t* pixels = &logo.logoRows[row * kLogoWidth + g * kGroupColumns];
            int32_t grown = current < 0 ? -1
                                        : addGroupColours(&logo.groupColours[current * kLogoPaletteColours],
                                                          used, pixels, g == 0, key);
            if (grown < 0 && palettes < kMaxLogoPalettes) {
                grown = addGroupColours(&logo.groupColours[palettes * kLogoPaletteColours], 0, pixels, g == 0,
                                        key);
                if (grown >= 0) {
                    current = palettes++;
                }
            }
            uint8_t* entries = &logo.groupIndex[group * kGroupColumns];
            std::fill_n(entries, kGroupColumns, uint8_t{0});
            if (grown < 0) {
                logo.groupPalette[group] = -1;
                continue;
            }
            used = grown;
            logo.groupPalette[group] = static_cast<int16_t>(current);
            const uint32_t* palette = &logo.groupColours[current * kLogoPaletteColours];
            for (int32_t c = 0; c < kGroupColumns; ++c) {
                const uint32_t* entry = std::find(palette, palette + used, static_cast<uint32_t>(pixels[c]));
                if (entry != palette + used) {
                    entries[4 * (c % kChunkColumns) + c / kChunkColumns] =
                        static_cast<uint8_t>(entry - palette);
                }
            }
        }
    }
}

} // namespace

void findLogoSpans(LogoState& logo) {
    const int32_t key = logoKeyColour(logo);
    int32_t runs = 0;
    for (int32_t row = 0; row < kLogoHeight; ++row) {
        int32_t first = 1;
        while (first < kLogoWidth && spriteAt(logo, first, row) == key) {
            ++first;
        }
        int32_t last = kLogoWidth - 1;
        while (last >= 1 && spriteAt(logo, last, row) == key) {
            --last;
        }
        if (first == kLogoWidth) {
            first = 1; // no opaque pixel: last is 0, so the span is empty
        }
        logo.logoRowFirst[row] = first;
        logo.logoRowLast[row] = last;
        for (int32_t column = 0; column < kLogoWidth; ++column) {
            logo.logoRows[row * kLogoWidth + column] = spriteAt(logo, column, row);
        }
        logo.rowRuns[row] = runs;
        for (int32_t column = first; column <= last;) {
            if (spriteAt(logo, column, row) == key) {
                ++column;
                continue;
            }
            const int32_t start = column;
            while (column <= last && spriteAt(logo, column, row) != key) {
                ++column;
            }
            logo.runStart[runs] = static_cast<int16_t>(start);
            logo.runLength[runs] = static_cast<int16_t>(column - start);
            ++runs; // at most one run per two columns, so within kMaxLogoRuns
        }
    }
    logo.rowRuns[kLogoHeight] = runs;
    codeLogoGroups(logo);
}

namespace {

template <typename Stores> void copyRuns(FrameBuffer& frame, const LogoState& logo, double s) {
    double amplitude = kTopAmplitude;
    for (int32_t row = 0; row < kLogoHeight; ++row) {
        if (amplitude > 0) {
            amplitude -= kAmplitudeStep; // 8.98 on row 0; about 0 from row 449 on
        }
        const int32_t sway = nearestInt(s * amplitude);
        uint32_t* screenRow = &frame.pixels[row * kScreenWidth + sway + kScreenLeft];
        const uint32_t* spriteRow = reinterpret_cast<const uint32_t*>(&logo.logoRows[row * kLogoWidth]);
        if (row + kPrefetchRows < kLogoHeight) {
            // The sprite is read from memory far from the core: its rows are asked for a few
            // rows ahead of their copy.
            const int32_t* ahead = &logo.logoRows[(row + kPrefetchRows) * kLogoWidth];
            for (int32_t c = 0; c < kLogoWidth; c += kLineWords) {
                __builtin_prefetch(ahead + c, 0, 3);
            }
        }
        for (int32_t k = logo.rowRuns[row]; k < logo.rowRuns[row + 1]; ++k) {
            const int32_t start = logo.runStart[k];
            Stores::copy(screenRow + start, spriteRow + start, logo.runLength[k]);
        }
    }
}

#if defined(TORVAN_WIDE_STORES)
// A group's entries moved down by `bits` (8, 16 or 24). The zero-masked form, with every lane
// selected, is the plain shift; the unmasked intrinsic trips a false warning in GCC 12's header.
__attribute__((target("avx512f"))) inline __m512i shiftEntries(__m512i entries, unsigned int bits) {
    return _mm512_maskz_srli_epi32(0xFFFF, entries, bits);
}

// Every row as its palette-coded groups: per sixteen columns one look-up of sixteen colours in
// the group's palette and one masked store. No branch depends on the picture's runs.
TORVAN_WIDE_FLATTEN void copyGroupsWide(FrameBuffer& frame, const LogoState& logo, double s) {
    double amplitude = kTopAmplitude;
    for (int32_t row = 0; row < kLogoHeight; ++row) {
        if (amplitude > 0) {
            amplitude -= kAmplitudeStep;
        }
        const int32_t sway = nearestInt(s * amplitude);
        uint32_t* screenRow = &frame.pixels[row * kScreenWidth + sway + kScreenLeft];
        const uint16_t* masks = &logo.chunkMask[row * kLogoChunks];
        for (int32_t g = 0; g < kLogoGroups; ++g) {
            uint32_t* out = screenRow + g * kGroupColumns;
            const int32_t group = row * kLogoGroups + g;
            const int32_t palette = logo.groupPalette[group];
            if (palette < 0) {
                const int32_t* pixels = &logo.logoRows[row * kLogoWidth + g * kGroupColumns];
                for (int32_t m = 0; m < 4; ++m) {
                    const __mmask16 mask = masks[4 * g + m];
                    _mm512_mask_storeu_epi32(out + 16 * m, mask,
                                             _mm512_maskz_loadu_epi32(mask, pixels + 16 * m));
                }
                continue;
            }
            const uint32_t* colours = &logo.groupColours[palette * kLogoPaletteColours];
            const __m512i low = _mm512_load_si512(colours);
            const __m512i high = _mm512_load_si512(colours + 16);
            const __m512i entries = _mm512_load_si512(&logo.groupIndex[group * kGroupColumns]);
            // The look-up reads only bits 0..4 of each word, so a shift brings chunk m's entries
            // into place.
            _mm512_mask_storeu_epi32(out, masks[4 * g], _mm512_permutex2var_epi32(low, entries, high));
            _mm512_mask_storeu_epi32(out + 16, masks[4 * g + 1],
                                     _mm512_permutex2var_epi32(low, shiftEntries(entries, 8), high));
            _mm512_mask_storeu_epi32(out + 32, masks[4 * g + 2],
                                     _mm512_permutex2var_epi32(low, shiftEntries(entries, 16), high));
            _mm512_mask_storeu_epi32(out + 48, masks[4 * g + 3],
                                     _mm512_permutex2var_epi32(low, shiftEntries(entries, 24), high));
        }
    }
}
#endif

} // namespace

void drawLogo(FrameBuffer& frame, const LogoState& logo, const FrameContext& context) {
    const double s = std::sin(context.scenePhase / 15);
#if defined(TORVAN_WIDE_STORES)
    if (wideStoresAvailable()) {
        copyGroupsWide(frame, logo, s);
        return;
    }
#endif
    copyRuns<NarrowStores>(frame, logo, s);
}
