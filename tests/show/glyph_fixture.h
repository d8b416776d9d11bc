// What the scroller tests share: test fonts for the glyph plotters, written straight into
// font.fontBits; a frame buffer filled with a sentinel; a scroll text of the test's own.
#pragma once
#include <cstdint>
#include <cstring>

#include "assets/built_in_tables.h"
#include "intro/intro_state.h"

// Every cell of every glyph set but the space (glyph 1), which stays empty as in the real font.
inline void installSolidFont() {
    font = {};
    for (int32_t i = 65; i <= kFontGlyphs * 64; ++i) {
        font.fontBits[i] = 1;
    }
}

// Glyph n (1..64) tells its own number: row 0 fully set as a marker, row 1 holds n in binary
// (column c set when bit c of n is 1), the other rows empty. Glyph 1 (the space) stays empty.
inline void installNumberedFont() {
    font = {};
    for (int32_t n = 2; n <= kFontGlyphs; ++n) {
        const int32_t base = (n - 1) * 64 + 1;
        for (int32_t c = 0; c < 8; ++c) {
            font.fontBits[base + c] = 1;
            font.fontBits[base + 8 + c] = (n >> c) & 1;
        }
    }
}

// Every pixel of the frame buffer becomes `sentinel`.
inline void fillFrame(uint32_t sentinel) {
    for (uint32_t& pixel : frameBuffer.pixels) {
        pixel = sentinel;
    }
}

// A scroll text replaced by `source`, cut to the text's length and zero-padded.
template <size_t kCapacity> void setScrollText(char (&text)[kCapacity], const char* source) {
    std::memset(text, 0, kCapacity);
    std::strncpy(text, source, kCapacity - 1);
}

// The start of a scroller test: the show's clock, texts, scrollers and stars cleared, the random
// numbers from their start, the solid font in, every pixel `sentinel`.
inline void startScrollerTest(uint32_t sentinel) {
    intro = {};
    scrollTexts = {};
    bigScroller = {};
    sineScrollers = {};
    stars = {};
    resetRandomUnit();
    installSolidFont();
    fillFrame(sentinel);
}
