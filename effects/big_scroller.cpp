// The big scroller. Each frame the visible characters of scrollText1 are drawn with the 8 x 8 font
// into a strip of 100-cell rows (a dark shadow, then the face in a pulsing grey), and the strip is
// then stretched onto a band across the middle of the screen whose ends swing about the centre.
// Every band row is pushed sideways by a sine and every screen column up or down by two slow
// waves. The control letters of the text set off star bursts when they leave the strip.
#include "effects/big_scroller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "effects/draw_helpers.h"

namespace {

constexpr int32_t kStripWidth = 100;          // cells per strip row
constexpr int32_t kCharacterStep = 5;         // characters lie 5 units (10 cells) apart
constexpr int32_t kShadowLevel = 10;          // grey of the drop shadow
constexpr int32_t kMaxLevel = 250;            // brightest face grey
constexpr double kPauseUnits = 500.0;         // hold after an "a", frame-scale units (about 4.8 s)
constexpr int32_t kWrapMargin = 20;           // the position wraps once past length - 20
constexpr int32_t kDisplacementColumns = 641; // screen columns 0..640
constexpr int32_t kMaxRowShift = 7;           // the sideways push of a band row, -7..7 pixels
// Widest band drawn: the frame loop's ends lie within 10..630; a wider one is cut at the right.
constexpr int32_t kMaxBandColumns = 1024;

// The character at 1-based position in the text, or 0 where there is none (position 0 and
// positions past the end).
int32_t textCharacter(const char* text, int32_t position, int32_t length) {
    if (position < 1 || position > length) {
        return 0;
    }
    return static_cast<unsigned char>(text[position - 1]);
}

// One glyph row into eight strip cells: cell c (firstC <= c <= lastC) takes value where the
// glyph's bit c is set. The cells lie within the strip from firstC to lastC only.
void plotStripRow(int32_t* cells, const int32_t* bits, int32_t value, int32_t firstC, int32_t lastC) {
    for (int32_t c = firstC; c <= lastC; ++c) {
        cells[c] = bits[c] > 0 ? value : cells[c]; // a select: font cells defeat prediction
    }
}

void plotGlyphWith(BigScrollerState& bigScroller, const FontTable& font, int32_t x, int32_t y, int32_t n,
                   int32_t level) {
    if (n < 1 || n > kFontGlyphs) {
        return; // no glyph: control letters and codes outside 32..95
    }
    if (level > kMaxLevel) {
        level = kMaxLevel;
    }
    const int32_t value = level << 16 | level << 8 | level;
    const int32_t left = 2 * x;
    if (left >= kStripWidth || left + 7 <= 0) {
        return; // wholly outside columns 1..99
    }
    // Glyph columns c with 0 < left + c < 100.
    const int32_t firstC = left < 1 ? 1 - left : 0;
    const int32_t lastC = left > kStripWidth - 8 ? kStripWidth - 1 - left : 7;
    const int32_t* glyph = &font.fontBits[(n - 1) * 64 + 1];
    for (int32_t r = 0; r < 8; ++r) {
        const int32_t rowStart = (2 * y + r) * kStripWidth + left;
        // Cells past the strip's end are dropped; the scroller's own rows 2..11 always lie inside.
        if (rowStart + firstC < 0 || rowStart + lastC >= kScrollStripCells) {
            if (rowStart + firstC >= kScrollStripCells || rowStart + lastC < 0) {
                continue;
            }
            for (int32_t c = firstC; c <= lastC; ++c) {
                const int32_t cell = rowStart + c;
                if (glyph[r * 8 + c] > 0 && cell >= 0 && cell < kScrollStripCells) {
                    bigScroller.scrollStrip[cell] = value;
                }
            }
            continue;
        }
        plotStripRow(&bigScroller.scrollStrip[rowStart], &glyph[r * 8], value, firstC, lastC);
    }
}

// The visible characters of the text drawn into the strip: a dark shadow, then the face in grey
// `level`.
void drawStripText(BigScrollerState& bigScroller, const FontTable& font, const char* text, int32_t length,
                   int32_t level) {
    int32_t x0 = nearestInt(bigScroller.bigScrollX);
    int32_t k = 1;
    // The characters run on up to x0 = 200, but from x0 = 50 on both shadow and face lie at
    // strip column 100 or beyond, where nothing is plotted, so the walk stops there.
    while (x0 < 50) {
        const int32_t code = textCharacter(text, bigScroller.bigScrollIndex + k, length);
        if (code != 0) {
            const int32_t n = code - 31;
            plotGlyphWith(bigScroller, font, x0, 2, n, kShadowLevel);
            plotGlyphWith(bigScroller, font, x0 + 1, 1, n, level);
        }
        x0 += kCharacterStep;
        k += 1;
    }
}

} // namespace

bool updateBigScroller(BigScrollerState& bigScroller, const FrameContext& context, const FontTable& font,
                       const char* text) {
    // The strip holds this frame's text only.
    std::memset(bigScroller.scrollStrip, 0, sizeof bigScroller.scrollStrip);
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    const int32_t level = std::abs(nearestInt(250 * std::sin(context.scenePhase / 1.5 * 3.14 / 180)));
    drawStripText(bigScroller, font, text, length, level);

    if (bigScroller.bigScrollPause > 0) {
        bigScroller.bigScrollPause -= context.frameScale;
        if (bigScroller.bigScrollPause < 0) {
            bigScroller.bigScrollPause = 0;
        }
    }
    if (!(bigScroller.bigScrollPause > 0)) {
        // Normally one unit per frame; more only below about ten frames per second.
        bigScroller.bigScrollX = bigScroller.bigScrollX - std::floor(context.frameScale / 10) - 1;
    }
    bool burst = false;
    if (bigScroller.bigScrollX <= -kCharacterStep) {
        // The first character has left the strip.
        const int32_t code = textCharacter(text, bigScroller.bigScrollIndex, length);
        if (code == 'a') {
            burst = true;
            bigScroller.bigScrollPause = kPauseUnits;
        } else if (code == 'b') {
            burst = true;
        }
        bigScroller.bigScrollIndex += 1;
        if (bigScroller.bigScrollIndex > length - kWrapMargin) {
            bigScroller.bigScrollIndex = 0;
        }
        bigScroller.bigScrollX += kCharacterStep;
    }
    return burst;
}

void plotStripGlyph(BigScrollerState& bigScroller, const FontTable& font, int32_t x, int32_t y, int32_t n,
                    int32_t level) {
    plotGlyphWith(bigScroller, font, x, y, n, level);
}

namespace {

// Stores each of `count` values down its column, `rows` rows from runPixels + offset[k] on.
void drawColumns(uint32_t* runPixels, const int32_t* offset, const uint32_t* value, int32_t count,
                 int32_t rows) {
    for (int32_t k = 0; k < count; ++k) {
        uint32_t* column = runPixels + offset[k];
        const uint32_t v = value[k];
        for (int32_t r = 0; r < rows; ++r) {
            column[r * kScreenWidth] = v;
        }
    }
}

// The same for a fixed number of rows (the sequence 0..rows - 1), so that a column is that many
// stores with no loop.
template <int32_t... Row>
void drawFixedColumns(uint32_t* runPixels, const int32_t* offset, const uint32_t* value, int32_t count,
                      std::integer_sequence<int32_t, Row...>) {
    for (int32_t k = 0; k < count; ++k) {
        uint32_t* column = runPixels + offset[k];
        const uint32_t v = value[k];
        ((column[Row * kScreenWidth] = v), ...);
    }
}

template <int32_t Rows>
void drawColumnsOf(uint32_t* runPixels, const int32_t* offset, const uint32_t* value, int32_t count,
                   int32_t) {
    drawFixedColumns(runPixels, offset, value, count, std::make_integer_sequence<int32_t, Rows>());
}

using DrawColumns = void (*)(uint32_t*, const int32_t*, const uint32_t*, int32_t, int32_t);

// drawColumns by the run's height; runs of the show are 1..10 rows.
constexpr DrawColumns kDrawColumns[] = {
    drawColumns,       drawColumnsOf<1>,  drawColumnsOf<2>, drawColumnsOf<3>, drawColumnsOf<4>,
    drawColumnsOf<5>,  drawColumnsOf<6>,  drawColumnsOf<7>, drawColumnsOf<8>, drawColumnsOf<9>,
    drawColumnsOf<10>, drawColumnsOf<11>, drawColumnsOf<12>};
constexpr int32_t kMaxFixedRows = static_cast<int32_t>(std::size(kDrawColumns)) - 1;

// The vertical displacement of screen column x in rows, as the library gives it: the sum of two
// slow waves.
double columnWaves(int32_t x, double p) {
    return 25 * std::sin((x + p) / 133) + 35 * std::cos((x + p) / 173);
}

} // namespace

void stretchScrollStrip(FrameBuffer& frame, const BigScrollerState& bigScroller, const FrameContext& context,
                        int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const double p = context.scenePhase;
    const int32_t left = x1 < x2 ? x1 : x2;
    const int32_t right = x1 < x2 ? x2 : x1;
    // Vertical displacement of each screen column, in rows (-60..60).
    // Only the columns that the band can reach (its ends, plus the row shift of at most 7) are
    // tabulated; the others are never read.
    const int32_t reachLeft = left - kMaxRowShift;
    const int32_t reachRight = right + kMaxRowShift;
    const int32_t tableFirst = reachLeft > 0 ? reachLeft : 0;
    const int32_t tableLast = reachRight < kDisplacementColumns - 1 ? reachRight : kDisplacementColumns - 1;
    int32_t columnDrop[kDisplacementColumns];
    int32_t dropOffset[kDisplacementColumns]; // the same drop as an offset in the frame buffer
    int32_t minDrop = 0, maxDrop = 0;
    // Both waves walked column by column (see SineWalk), recomputed with the library where the
    // walk could round differently.
    const bool walk = sineWalkUsable((tableFirst + p) / 133) && sineWalkUsable((y1 + 1 + p) / 44);
    SineWalk wave133 = startSineWalk((tableFirst + p) / 133, 1.0 / 133);
    SineWalk wave173 = startSineWalk((tableFirst + p) / 173, 1.0 / 173);
    for (int32_t x = tableFirst; x <= tableLast; ++x) {
        double sum = 25 * wave133.sin + 35 * wave173.cos;
        stepSineWalk(wave133);
        stepSineWalk(wave173);
        if (!walk || sineWalkUnsure(sum)) {
            sum = columnWaves(x, p);
        }
        const int32_t drop = nearestInt(sum);
        columnDrop[x] = drop;
        dropOffset[x] = drop * kScreenWidth;
        minDrop = drop < minDrop ? drop : minDrop;
        maxDrop = drop > maxDrop ? drop : maxDrop;
    }

    // When x1 = x2 the band is one column wide and only u = 0 is read, so du is never applied;
    // likewise dv when no band row is drawn. Both are left at 0 then rather than divided by zero.
    const double du = x2 != x1 ? 100.0 / (x2 - x1) : 0.0;
    const double dv = y2 > y1 ? 12.0 / (y2 - y1) : 0.0;

    // Every band row starts at u = 0 and adds du once per column, so the i-th column of every
    // row reads at the same u: the sums are taken once here, in the same order. Rows that share
    // a base (about a twelfth of the band each) also share the cell of each column, so the cells
    // are converted once per base rather than once per pixel.
    const int32_t columns = right - left + 1 < kMaxBandColumns ? right - left + 1 : kMaxBandColumns;
    double bandU[kMaxBandColumns];
    double u = 0.0;
    for (int32_t i = 0; i < columns; ++i) {
        bandU[i] = u;
        u += du;
    }
    int32_t columnCell[kMaxBandColumns];
    // The band columns whose cell is not empty, in increasing order, with their cell values: the
    // text's cells defeat any branch predictor, so each base sorts them out once and its rows
    // then store only these.
    int32_t textColumn[kMaxBandColumns];
    uint32_t textValue[kMaxBandColumns];
    int32_t textCount = 0;
    int32_t cachedBase = -1;
    bool cellsInside = false; // every cell of columnCell within the strip

    const int32_t* strip = bigScroller.scrollStrip;
    uint32_t* pixels = frame.pixels;
    // Consecutive rows that share their base and their shift write the same text columns at the
    // same drops, each one screen row lower than the row before: such a run is drawn column by
    // column, down the run. Two writes of a run never meet (a column's rows differ), so drawing it
    // in that order changes no pixel. The pattern: each text column's offset from the band's
    // first pixel on the run's first row, and its value.
    int32_t patternOffset[kMaxBandColumns];
    uint32_t patternValue[kMaxBandColumns];
    int32_t patternCount = 0, patternBase = -1, patternStart = 0;
    int32_t runFirstRow = 0, runRows = 0;
    const auto drawRun = [&] {
        kDrawColumns[runRows <= kMaxFixedRows ? runRows : 0](
            &pixels[runFirstRow * kScreenWidth + patternStart], patternOffset, patternValue, patternCount,
            runRows);
        runRows = 0;
    };
    double v = 2.0;
    SineWalk wave44 = startSineWalk((y1 + 1 + p) / 44, 1.0 / 44);
    for (int32_t y = y1 + 1; y <= y2; ++y) {
        const int32_t base = kStripWidth * (nearestInt(v) - 1);
        double push = 7 * wave44.sin;
        stepSineWalk(wave44);
        if (!walk || sineWalkUnsure(push)) {
            push = 7 * std::sin((y + p) / 44);
        }
        const int32_t shift = nearestInt(push);
        v += dv;
        // Column i of the band lies at screen x = start + i; only those on screen are visited.
        const int32_t start = left + shift;
        const int32_t first = start < 0 ? -start : 0;
        const int32_t last = kScreenWidth - 1 - start < columns - 1 ? kScreenWidth - 1 - start : columns - 1;
        if (first > last) {
            continue;
        }
        if (base != cachedBase) {
            // The strip is read as one flat run of cells: with du < 0 the reads fall below base,
            // into the strip row above, which shows the text mirrored and one strip row lower.
            // The cell grows or falls steadily along the row, so its two ends bound it; with the
            // frame loop's arguments base is 100..1300 and |u| <= 100.
            cachedBase = base;
            for (int32_t i = 0; i < columns; ++i) {
                columnCell[i] = nearestInt(base + bandU[i]);
            }
            const int32_t low =
                columnCell[0] < columnCell[columns - 1] ? columnCell[0] : columnCell[columns - 1];
            const int32_t high =
                columnCell[0] < columnCell[columns - 1] ? columnCell[columns - 1] : columnCell[0];
            cellsInside = low >= 0 && high < kScrollStripCells;
            textCount = 0;
            if (cellsInside) {
                for (int32_t i = 0; i < columns; ++i) {
                    const uint32_t t = static_cast<uint32_t>(strip[columnCell[i]]);
                    textColumn[textCount] = i;
                    textValue[textCount] = t;
                    textCount += t != 0;
                }
            }
        }
        const bool rowsInside = y + minDrop >= 0 && y + maxDrop < kScreenHeight;
        if (cellsInside && rowsInside) {
            // With the frame loop's arguments the drop keeps every write within rows 121..360,
            // and first = 0, last = columns - 1 unless the band reaches the screen's edge.
            if (runRows > 0 && (base != patternBase || start != patternStart || y != runFirstRow + runRows)) {
                drawRun();
            }
            if (base != patternBase || start != patternStart) {
                int32_t k = 0;
                while (k < textCount && textColumn[k] < first) {
                    ++k;
                }
                int32_t end = textCount;
                while (end > k && textColumn[end - 1] > last) {
                    --end;
                }
                patternCount = 0;
                for (; k < end; ++k) {
                    const int32_t i = textColumn[k];
                    patternOffset[patternCount] = i + dropOffset[start + i];
                    patternValue[patternCount] = textValue[k];
                    ++patternCount;
                }
                patternBase = base;
                patternStart = start;
            }
            if (runRows == 0) {
                runFirstRow = y;
            }
            ++runRows;
            continue;
        }
        // Degenerate arguments: every cell and row checked, after the run drawn so far.
        if (runRows > 0) {
            drawRun();
        }
        for (int32_t i = first; i <= last; ++i) {
            const int32_t cell = columnCell[i];
            if (cell < 0 || cell >= kScrollStripCells || strip[cell] == 0) {
                continue;
            }
            const int32_t x = start + i;
            const int32_t screenY = y + columnDrop[x];
            if (screenY >= 0 && screenY < kScreenHeight) {
                pixels[screenY * kScreenWidth + x] = static_cast<uint32_t>(strip[cell]);
            }
        }
    }
    if (runRows > 0) {
        drawRun();
    }
}
