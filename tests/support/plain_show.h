// The show written out a second time, deliberately plainly: every effect step by step, one pixel
// at a time, without any of the fast paths of the real code (no skipped slots, no cached cells,
// no walked sines, no vector stores, no early exits), tables numbered from 1 as written. The
// tests hold the real show, or one of its effects, against it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/logo_picture.h"
#include "assets/tables.h"

namespace plain {

// Rounds before the cast, so 2.5 gives 2 and 3.5 gives 4; the rounded value must fit in an
// int32_t, since the cast is undefined beyond that.
inline int32_t nearest(double v) {
    return static_cast<int32_t>(std::nearbyint(v)); // default mode: halves to even
}

// The plain show, all of its state in one record.
struct PlainShow {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(640 * 480, 0);
    // Random numbers handed out in order, the same sequence the real show draws from.
    std::vector<double> randoms;
    // Also tells how many bursts have started: startStarBurst takes 2 + 40 * 8 = 322 numbers, so
    // the tests divide this by 322.
    size_t nextRandom = 0;
    int32_t outsideWrites = 0; // stores that would land outside the buffer or read outside the strip

    double scenePhase = 0.0, frameScale = 0.0;
    // Frames since the last timing update. It reaches 10 at the end of the tenth frame, so
    // frameScale stays 0 and the scene stands still until the eleventh.
    int32_t frameCounter = 0;
    double lastScaleTime = 0.0, lastPageTime = 0.0;
    int32_t tilePage = 1;
    // Indexed column, row, page, with index 0 unused: 9 columns, 7 rows, 3 pages.
    int32_t tilePages[10][8][4] = {};
    int32_t rasterInset = 0;
    double objectScale = 0.0, angleX = 0.0, angleY = 0.0, angleZ = 0.0;
    int32_t tileCentreX = 0, tileCentreY = 0;
    double scrollHalfHeight = 0.0;
    double spinX = 0.0, spinY = 0.0, spinZ = 0.0;

    double vertexX[15] = {}, vertexY[15] = {}, vertexZ[15] = {};
    double faceA[25] = {}, faceB[25] = {}, faceC[25] = {}, faceD[25] = {};
    double faceRed[25] = {}, faceGreen[25] = {}, faceBlue[25] = {};
    int32_t projX[15] = {}, projY[15] = {};
    int32_t fontBits[4097] = {};
    double tileSize[10][8] = {};
    int32_t rowRed[480] = {}, rowGreen[480] = {}, rowBlue[480] = {};

    // Stored column by column, at row + column * 481, unlike pixels, which runs row by row.
    std::vector<int32_t> logoSprite = std::vector<int32_t>(321 * 481, 0);
    int32_t logoRowFirst[480] = {}, logoRowLast[480] = {};

    std::string text1, text2;
    // Rows of 100 cells, where 0 means empty. The glyphs reach rows 2 to 11, while
    // stretchScrollStrip reads as far as cell 1400, so the array must be longer than the text
    // needs.
    int32_t scrollStrip[1431] = {};
    int32_t bigScrollIndex = 0;
    double bigScrollX = 0.0, bigScrollPause = 0.0;
    int32_t sineScrollIndex = 0;
    double sineScrollX = 0.0;

    double starX[41] = {}, starY[41] = {}, starRadius[41] = {}, starAngle[41] = {}, starSpin[41] = {};
    double starVelX[41] = {}, starVelY[41] = {};
    int32_t starHueR[41] = {}, starHueG[41] = {}, starHueB[41] = {};
    int32_t starLife = 0;

    int32_t cursor = 0;
    // Past the end of the table this gives 0 instead of reading on.
    int32_t next() { return cursor < kBuiltInNumberCount ? builtInNumbers[cursor++] : 0; }
    // The checked access throws once the prepared numbers run out, so a test must supply enough of
    // them for its bursts.
    double random() { return randoms.at(nextRandom++); }

    void store(int32_t x, int32_t y, uint32_t value) {
        if (x < 0 || x >= 640 || y < 0 || y >= 480) {
            outsideWrites += 1;
            return;
        }
        pixels[y * 640 + x] = value;
    }

    // Must run once before the first frame. The order of the reads is the layout of
    // builtInNumbers: vertices, faces, font cells, then tile pages; swapping two reads would shift
    // the values of both.
    void startUp(double now) {
        for (int32_t v = 1; v <= 14; ++v) {
            vertexX[v] = next();
            vertexY[v] = next();
            vertexZ[v] = next();
        }
        for (int32_t f = 1; f <= 24; ++f) {
            faceA[f] = next();
            faceB[f] = next();
            faceC[f] = next();
            faceD[f] = next();
            faceRed[f] = next();
            faceGreen[f] = next();
            faceBlue[f] = next();
        }
        for (int32_t i = 1; i <= 4096; ++i) {
            fontBits[i] = next();
        }
        // The logo: palette split, sprite column by column, key colour, spans.
        for (int32_t row = 0; row <= 479; ++row) {
            for (int32_t column = 1; column <= 319; ++column) {
                const int32_t i = logoPicture[row * 320 + column];
                logoSprite[row + column * 481] =
                    logoPalette[3 * i] << 16 | logoPalette[3 * i + 1] << 8 | logoPalette[3 * i + 2];
            }
        }
        // The pixel at row 1, column 1 defines the transparent colour for the whole picture.
        const int32_t key = logoSprite[1 + 1 * 481];
        for (int32_t row = 0; row <= 479; ++row) {
            // A row made up only of the key colour ends with first 320 and last 0, so the column
            // loop in drawLogo does not run for it.
            int32_t first = 1;
            while (first <= 319 && logoSprite[row + first * 481] == key) {
                ++first;
            }
            int32_t last = 319;
            while (last >= 1 && logoSprite[row + last * 481] == key) {
                --last;
            }
            logoRowFirst[row] = first;
            logoRowLast[row] = last;
        }
        lastScaleTime = now;
        // The numbers come page by page and row by row, so the loops nest in the reverse of the
        // array's index order.
        for (int32_t page = 1; page <= 3; ++page) {
            for (int32_t row = 1; row <= 7; ++row) {
                for (int32_t column = 1; column <= 9; ++column) {
                    tilePages[column][row][page] = next();
                }
            }
        }
        lastPageTime = now;
    }

    // Fills one row between two edges given in either order. The right end is exclusive: edges 10
    // and 20 fill columns 10 to 19, and edges that round to the same column fill nothing. Rounding
    // comes before clipping to 0 and 640.
    void span(int32_t y, double xa, double xb, int32_t r, int32_t g, int32_t b) {
        if (y < 0 || y > 479) {
            return;
        }
        int32_t left = nearest(std::min(xa, xb));
        int32_t right = nearest(std::max(xa, xb));
        right = std::min(right, 640);
        left = std::max(left, 0);
        if (right - left <= 0) {
            return;
        }
        // A base of at most 200 and a row value of at most 55 add up to at most 255, so no channel
        // carries into its neighbour when they are packed.
        int32_t sR = r + rowRed[y], sG = g + rowGreen[y], sB = b + rowBlue[y];
        // Both border rows count as bright: with an inset of 40, rows 40 to 440 keep their colour,
        // and elsewhere a sum of 210 becomes 52.
        if (y < rasterInset || y > 480 - rasterInset) {
            sR >>= 2;
            sG >>= 2;
            sB >>= 2;
        }
        for (int32_t x = left; x <= right - 1; ++x) {
            pixels[y * 640 + x] = static_cast<uint32_t>(sR << 16 | sG << 8 | sB);
        }
    }

    // Callers pass upper x minus lower x, so the result is the step with its sign turned, and they
    // subtract it. From (0, 0) to (10, 10) it is -1, and the edge moves right by 1 a row. An edge
    // without height gets 0.
    static double slope(int32_t dx, int32_t dy) { return dy != 0 ? double(dx) / dy : 0.0; }

    // Sorts the vertices by row, then walks two edges downwards and hands the pair to span for
    // each row. Edge positions build up by repeated subtraction, so computing them directly could
    // round to other pixels.
    void fillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t r,
                      int32_t g, int32_t b) {
        int32_t X[4] = {0, x1, x2, x3}, Y[4] = {0, y1, y2, y3};
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 1; i <= 2; ++i) {
                // Equal rows are exchanged too, which decides the result for flat triangles. One
                // row with x 10, 20, 30 ends up as 30, 10, 20; the fill then runs between the
                // first and third sorted positions... 10 and 30, and the vertex at 20 has no
                // effect.
                if (Y[i + 1] <= Y[i]) {
                    std::swap(X[i], X[i + 1]);
                    std::swap(Y[i], Y[i + 1]);
                }
            }
        }
        // Drops only triangles wholly beyond the left, right or lower side. Those above the screen
        // go on and lose their rows in span, as do the parts of others that stick out.
        if ((X[1] < 0 && X[2] < 0 && X[3] < 0) || (X[1] > 640 && X[2] > 640 && X[3] > 640) ||
            (Y[1] > 480 && Y[2] > 480 && Y[3] > 480)) {
            return;
        }
        // Takes a middle vertex strictly between the others, or a flat bottom. After the sort,
        // what remains for the other branch is a flat top with Y[1] equal to Y[2].
        if ((Y[1] < Y[2] && Y[2] < Y[3]) || Y[2] == Y[3]) {
            double xa = X[1], xb = X[1];
            double sa = slope(X[1] - X[2], Y[2] - Y[1]);
            const double sb = slope(X[1] - X[3], Y[3] - Y[1]);
            for (int32_t y = Y[1]; y <= Y[2] - 1; ++y) {
                span(y, xa, xb, r, g, b);
                xa -= sa;
                xb -= sb;
            }
            // Only the short edge restarts, exactly at the middle vertex; the long edge xb carries
            // on from the upper half. With a flat bottom this half is a single row, from X[2] to
            // the end of the long edge.
            sa = slope(X[2] - X[3], Y[3] - Y[2]);
            xa = X[2];
            for (int32_t y = Y[2]; y <= Y[3]; ++y) {
                span(y, xa, xb, r, g, b);
                xa -= sa;
                xb -= sb;
            }
        } else {
            double xa = X[1], xb = X[2];
            const double sa = slope(X[1] - X[3], Y[3] - Y[1]);
            const double sb = slope(X[2] - X[3], Y[3] - Y[2]);
            for (int32_t y = Y[1]; y <= Y[3]; ++y) {
                span(y, xa, xb, r, g, b);
                xa -= sa;
                xb -= sb;
            }
        }
    }

    void updateBackgroundRows() {
        const double p = scenePhase;
        const double aR = 25 * std::sin(p / 13) + 26, aG = 25 * std::sin(p / 14) + 26,
                     aB = 25 * std::sin(p / 15) + 26;
        for (int32_t y = 0; y <= 479; ++y) {
            // The amplitudes lie between 1 and 51, so the wave alone could reach 103. The cap at
            // 55 leaves room for a base colour of 200 in span.
            rowRed[y] = std::min(nearest(aR * std::sin((y + p) / 173) + aR + 1), 55);
            rowGreen[y] = std::min(nearest(aG * std::cos((y + p) / 264) + aG + 1), 55);
            rowBlue[y] = std::min(nearest(aB * std::sin((y - p) / 355) + aB + 1), 55);
        }
    }

    void fillBackground() {
        for (int32_t y = 0; y <= 479; ++y) {
            for (int32_t x = 0; x <= 639; ++x) {
                pixels[y * 640 + x] = static_cast<uint32_t>(rowRed[y] << 16 | rowGreen[y] << 8 | rowBlue[y]);
            }
        }
    }

    // Grows or shrinks the tiles towards the current page. At a frameScale of 1.75 the step is
    // 0.07, so a tile needs 56 frames between 0 and 3.9. Page values other than 0 and 1 leave the
    // size as it is.
    void easeTileSizes() {
        for (int32_t row = 1; row <= 7; ++row) {
            for (int32_t column = 1; column <= 9; ++column) {
                const int32_t t = tilePages[column][row][tilePage];
                double& s = tileSize[column][row];
                if (t == 0) {
                    s -= frameScale / 25;
                    if (s < 0.0) {
                        s = 0.0;
                    }
                }
                if (t == 1) {
                    s += frameScale / 25;
                    if (s > 3.9) {
                        s = 3.9;
                    }
                }
            }
        }
    }

    // Turns the vertices about the x, y and z axes in that order, then divides by depth and moves
    // them to the tile's centre. The results are shared, so drawSolid must follow before the next
    // tile overwrites them.
    void projectSolid() {
        for (int32_t i = 1; i <= 14; ++i) {
            const double X = vertexX[i], Y = vertexY[i], Z = vertexZ[i];
            const double A = angleX, B = angleY, G = angleZ;
            const double Y1 = std::cos(A) * Y + std::sin(A) * Z;
            const double Z1 = std::cos(A) * Z - std::sin(A) * Y;
            const double X2 = std::cos(B) * X - std::sin(B) * Z1;
            const double Z2 = std::sin(B) * X + std::cos(B) * Z1;
            const double X3 = std::cos(G) * X2 - std::sin(G) * Y1;
            const double Y3 = std::sin(G) * X2 + std::cos(G) * Y1;
            // Depth 0 keeps the size and depth 40 halves it; a vertex must stay clear of depth
            // -40, where the divisor is 0.
            const double w = Z2 / 40 + 1;
            // Floor, not nearest: -0.25 becomes -1 here, where rounding would give 0.
            projX[i] = static_cast<int32_t>(std::floor(X3 / w * objectScale + tileCentreX));
            projY[i] = static_cast<int32_t>(std::floor(Y3 / w * objectScale + tileCentreY));
        }
    }

    void drawSolid() {
        const double cx = tileCentreX, cy = tileCentreY, p = scenePhase;
        for (int32_t f = 1; f <= 24; ++f) {
            const int32_t a = nearest(faceA[f]), b = nearest(faceB[f]), c = nearest(faceC[f]),
                          d = nearest(faceD[f]);
            const double e1x = projX[a] - projX[b], e1y = projY[a] - projY[b];
            const double e2x = projX[c] - projX[b], e2y = projY[c] - projY[b];
            const double cross = e1x * e2y - e1y * e2x;
            // Drops faces turned away and faces without area. A tile of size 0 has its corners on
            // one point, so nothing of it is drawn.
            if (cross >= 0) {
                continue;
            }
            // Larger faces on screen are brighter: corners a (0, 0), b (10, 0), c (10, 10) give a
            // cross of -100 and add 6.25 to the channels.
            const double shade = -cross / 16;
            int32_t red = nearest(shade + faceRed[f] + 50 * std::sin((cx / 11 + p) / 23) +
                                  50 * std::cos((cy / 13 + p) / 21) + 101);
            int32_t green = nearest(shade + faceGreen[f] + 35 * std::sin((cx / 5 + p) / 39) +
                                    35 * std::cos((cy / 9 + p) / 31) + 71);
            int32_t blue = nearest(shade + faceBlue[f] + 35 * std::sin((cx / 6 + p) / 38) +
                                   35 * std::cos((cy / 10 + p) / 32) + 71);
            red = std::clamp(red, 0, 200);
            green = std::clamp(green, 0, 200);
            blue = std::clamp(blue, 0, 200);
            fillTriangle(projX[a], projY[a], projX[b], projY[b], projX[c], projY[c], red, green, blue);
            // The second half of the four-cornered face, sharing the diagonal from a to c with the
            // first.
            fillTriangle(projX[a], projY[a], projX[d], projY[d], projX[c], projY[c], red, green, blue);
        }
    }

    void drawLogo() {
        const int32_t key = logoSprite[1 + 1 * 481];
        double amplitude = 9.0;
        const double s = std::sin(scenePhase / 15);
        for (int32_t row = 0; row <= 479; ++row) {
            if (amplitude > 0) {
                // Lowered before use, so row 0 sways by up to 8.98 and the sway dies out around
                // row 450. It stays within 9 columns, so the offset of 10 keeps the logo inside
                // the screen.
                amplitude -= 0.02;
            }
            const int32_t sway = nearest(s * amplitude);
            for (int32_t column = logoRowFirst[row]; column <= logoRowLast[row]; ++column) {
                const int32_t value = logoSprite[row + column * 481];
                if (value != key) {
                    store(column + sway + 10, row, static_cast<uint32_t>(value));
                }
            }
        }
    }

    // Callers pass the character code minus 31, so a space is glyph 1. The control letters a and b
    // become 66 and 67, outside the font, and so stay invisible, as does position 0.
    bool glyphCell(int32_t n, int32_t r, int32_t c) const {
        return n >= 1 && n <= 64 && fontBits[(n - 1) * 64 + r * 8 + c + 1] > 0;
    }

    // x and y count in steps of two cells. Strip column 0 is never written, and a level of 0
    // writes the value for empty, which makes the glyph vanish.
    void plotStripGlyph(int32_t x, int32_t y, int32_t n, int32_t level) {
        if (level > 250) {
            level = 250;
        }
        const int32_t value = level << 16 | level << 8 | level;
        for (int32_t r = 0; r <= 7; ++r) {
            for (int32_t c = 0; c <= 7; ++c) {
                if (glyphCell(n, r, c) && 0 < 2 * x + c && 2 * x + c < 100) {
                    scrollStrip[(2 * y + r) * 100 + 2 * x + c] = value;
                }
            }
        }
    }

    // Positions count from 1; 0 and those past the end give 0, which the scroller takes as no
    // character.
    int32_t text1At(int32_t position) const {
        return position >= 1 && position <= int32_t(text1.size())
                   ? static_cast<unsigned char>(text1[position - 1])
                   : 0;
    }

    // The order of the draws must match the real show, since both use the same sequence. For
    // numbers from 0 to 1 the vertical speed runs from 3 down to -5, so most stars start upwards.
    void startStarBurst() {
        const int32_t cx = nearest(300 + 40 * random());
        const int32_t cy = nearest(200 + 80 * random());
        for (int32_t i = 1; i <= 40; ++i) {
            starX[i] = cx;
            starY[i] = cy;
            starRadius[i] = 3 * random();
            starAngle[i] = 360 * random();
            starSpin[i] = 14 * random() - 7;
            starVelX[i] = 2 - 4 * random();
            starVelY[i] = 3 - 8 * random();
            starHueR[i] = nearest(360 * random());
            starHueG[i] = nearest(360 * random());
            starHueB[i] = nearest(360 * random());
        }
        starLife = 750;
    }

    void updateBigScroller() {
        int32_t x0 = nearest(bigScrollX);
        int32_t k = 1;
        // Follows the same sine that sets the band's width in frame(), so the text darkens as the
        // band narrows.
        const int32_t level = std::abs(nearest(250 * std::sin(scenePhase / 1.5 * 3.14 / 180)));
        while (x0 < 200) {
            const int32_t code = text1At(bigScrollIndex + k);
            if (code != 0) {
                // The dark shadow goes first; the bright glyph, two cells to the right and two
                // rows higher, then covers it where they overlap.
                plotStripGlyph(x0, 2, code - 31, 10);
                plotStripGlyph(x0 + 1, 1, code - 31, level);
            }
            x0 += 5;
            k += 1;
        }
        if (bigScrollPause > 0) {
            bigScrollPause -= frameScale;
            if (bigScrollPause < 0) {
                bigScrollPause = 0;
            }
        }
        if (!(bigScrollPause > 0)) {
            // One unit a frame while frameScale is below 10, two from there up to 20. It runs in
            // the same call in which a pause ends.
            bigScrollX = bigScrollX - std::floor(frameScale / 10) - 1;
        }
        if (bigScrollX <= -5) {
            // The first visible character is at bigScrollIndex + 1, so this one has already left.
            // A control letter at position 5 acts when the index goes from 5 to 6.
            const int32_t code = text1At(bigScrollIndex);
            if (code == 'a') {
                startStarBurst();
                bigScrollPause = 500.0;
            }
            if (code == 'b') {
                startStarBurst();
            }
            bigScrollIndex += 1;
            if (bigScrollIndex > int32_t(text1.size()) - 20) {
                bigScrollIndex = 0;
            }
            // Adds one character width instead of resetting to 0, so the remainder survives: after
            // a two-unit step, -6 becomes -1.
            bigScrollX += 5;
        }
    }

    // Draws strip rows 1 to 13 stretched over the band, bent by a vertical wave per column and a
    // sideways shift per row. y2 must be greater than y1; frame() passes a band 60 to 120 rows
    // high.
    void stretchScrollStrip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        int32_t d[641];
        for (int32_t x = 0; x <= 640; ++x) {
            d[x] = nearest(25 * std::sin((x + scenePhase) / 133) + 35 * std::cos((x + scenePhase) / 173));
        }
        // Negative when x1 lies right of x2: the cells are then read backwards from the row's
        // start, through the end of the row before, and the text appears mirrored. Starting at
        // strip row 1 keeps the lowest index at 0.
        const double du = x2 != x1 ? 100.0 / (x2 - x1) : 0.0;
        const double dv = 12.0 / (y2 - y1);
        double v = 2.0;
        const int32_t left = std::min(x1, x2), right = std::max(x1, x2);
        for (int32_t y = y1 + 1; y <= y2; ++y) {
            double u = 0.0;
            const int32_t base = 100 * (nearest(v) - 1);
            const int32_t shift = nearest(7 * std::sin((y + scenePhase) / 44));
            for (int32_t x = left + shift; x <= right + shift; ++x) {
                const int32_t cell = nearest(base + u);
                if (cell < 0 || cell >= 1431 || x < 0 || x > 640) {
                    outsideWrites += 1;
                } else if (scrollStrip[cell] != 0) {
                    store(x, y + d[x], static_cast<uint32_t>(scrollStrip[cell]));
                }
                u += du;
            }
            v += dv;
        }
    }

    void plotScreenGlyph(int32_t x, int32_t y, int32_t n, uint32_t colour) {
        for (int32_t r = 0; r <= 7; ++r) {
            for (int32_t c = 0; c <= 7; ++c) {
                if (glyphCell(n, r, c) && 0 < 2 * x + c && 2 * x + c < 640) {
                    store(2 * x + c, y + r, colour);
                }
            }
        }
    }

    void drawSineScrollers() {
        const double p = scenePhase;
        const int32_t L = int32_t(text2.size());
        sineScrollX -= 1.0;
        // A character takes 5 units of two pixels. Once the first slot has moved out, the position
        // jumps back by that width as the text advances by one, so the motion looks continuous.
        if (sineScrollX < -5.0) {
            sineScrollX += 5.0;
            sineScrollIndex += 1;
            if (sineScrollIndex > L - 50) {
                sineScrollIndex = 0;
            }
        }
        int32_t x = nearest(sineScrollX);
        int32_t k = 0, j = 0;
        while (x < 640) {
            const double dy = 5 * std::sin((j + p) / 7);
            j += 1;
            const int32_t Rc = nearest(94 * std::sin((x + p) / 23) + 125);
            const int32_t Gc = nearest(94 * std::sin((x - p) / 22) + 125);
            const int32_t Bc = nearest(94 * std::cos((x + p) / 21) + 125);
            const uint32_t colour = static_cast<uint32_t>(Rc << 16 | Gc << 8 | Bc);
            k += 1;
            // Slots past the end repeat the text from sineScrollIndex. With 100 characters and
            // index 50, the slot after character 100 shows 50, then 51. At index 0 this gives
            // position 0, which draws a blank.
            if (sineScrollIndex + k > L) {
                k = 0;
            }
            const int32_t position = sineScrollIndex + k;
            const int32_t n = position >= 1 ? static_cast<unsigned char>(text2[position - 1]) - 31 : 0;
            plotScreenGlyph(x + 1, nearest(16 + dy), n, 0);
            plotScreenGlyph(x + 1, nearest(457 - dy), n, 0);
            plotScreenGlyph(x, nearest(15 + dy), n, colour);
            plotScreenGlyph(x, nearest(456 - dy), n, colour);
            x += 5;
        }
    }

    // Two triangles turned by 60 degrees against each other form a six-pointed star. Both shadows
    // come before both coloured ones, so no shadow falls on the star itself.
    void drawStar(int32_t cx, int32_t cy, int32_t angle, int32_t r, int32_t g, int32_t b, int32_t radius) {
        // The 3.14 is part of the rule: a more exact value could round a corner to another pixel.
        auto px = [&](int32_t t) { return nearest(cx + radius * std::sin(t * 3.14 / 180)); };
        auto py = [&](int32_t t) { return nearest(cy + radius * std::cos(t * 3.14 / 180)); };
        const int32_t ax[3] = {px(angle), px(angle + 120), px(angle + 240)};
        const int32_t ay[3] = {py(angle), py(angle + 120), py(angle + 240)};
        const int32_t bx[3] = {px(angle + 60), px(angle + 180), px(angle + 300)};
        const int32_t by[3] = {py(angle + 60), py(angle + 180), py(angle + 300)};
        fillTriangle(ax[0] + 3, ay[0] + 3, ax[1] + 3, ay[1] + 3, ax[2] + 3, ay[2] + 3, 0, 0, 0);
        fillTriangle(bx[0] + 3, by[0] + 3, bx[1] + 3, by[1] + 3, bx[2] + 3, by[2] + 3, 0, 0, 0);
        fillTriangle(ax[0], ay[0], ax[1], ay[1], ax[2], ay[2], r, g, b);
        fillTriangle(bx[0], by[0], bx[1], by[1], bx[2], by[2], r, g, b);
    }

    void updateStars() {
        const double s = frameScale;
        for (int32_t i = 1; i <= 40; ++i) {
            drawStar(nearest(starX[i]), nearest(starY[i]), nearest(starAngle[i]),
                     nearest(99 * std::sin(starHueR[i] / 13.0) + 100),
                     nearest(99 * std::sin(starHueG[i] / 12.0) + 100),
                     nearest(99 * std::sin(starHueB[i] / 11.0) + 100), nearest(starRadius[i]));
            // The stars move after being drawn, with the speed from before this frame's downward
            // pull.
            starX[i] += s * starVelX[i];
            starY[i] += s * starVelY[i];
            starVelY[i] += 0.025 * s;
            starAngle[i] += s * starSpin[i];
            starRadius[i] += 0.15 * s;
            starSpin[i] *= 1.001;
            // Rounded back to a whole number, so small changes are lost: a spin of 2 at a
            // frameScale of 1.75 adds 0.4375 and leaves the hue where it was.
            starHueR[i] = nearest(starHueR[i] + starSpin[i] / 8 * s);
            starHueG[i] = nearest(starHueG[i] + starSpin[i] / 8 * s);
            starHueB[i] = nearest(starHueB[i] + starSpin[i] / 8 * s);
        }
        if (starLife > 0) {
            // Also rounded: at 1.75 it drops by 2 a frame, so a burst lasts 375 frames, while a
            // frameScale below 0.5 leaves it unchanged.
            starLife = nearest(starLife - s);
        }
    }

    // Turns the time over the last ten frames into the step for one. At 60 frames a second that is
    // 10 / 60 * 10.5 = 1.75. Page changes are checked only here, so they can come some frames
    // after the five seconds.
    void updateFrameTiming(double now) {
        frameScale = (now - lastScaleTime) * 10.5;
        lastScaleTime = now;
        frameCounter = 0;
        if (now - lastPageTime >= 5.0) {
            tilePage += 1;
            if (tilePage > 3) {
                tilePage = 1;
            }
            lastPageTime = now;
        }
    }

    // Later steps paint over earlier ones, so the call order is the layering. The row colours and
    // rasterInset must be set before the first triangle, because span reads them.
    void frame(double now) {
        scenePhase += frameScale;
        updateBackgroundRows();
        fillBackground();
        easeTileSizes();
        rasterInset = nearest(std::sin(scenePhase / 15) * 4 + 40);
        angleX = spinX;
        angleY = spinY;
        angleZ = spinZ;
        int32_t row = 1;
        tileCentreY = 35;
        // Centres at 35, 105 and so on up to 455 give 7 rows, and up to 595 give 9 columns,
        // matching the tile pages.
        while (tileCentreY <= 480) {
            angleX = spinX;
            int32_t column = 1;
            tileCentreX = 35;
            while (tileCentreX <= 640) {
                objectScale = tileSize[column][row] / 2 *
                                  std::sin(((tileCentreX + tileCentreY) / 2.0 + scenePhase) / 15) +
                              tileSize[column][row];
                projectSolid();
                drawSolid();
                angleX += 1.0;
                column += 1;
                tileCentreX += 70;
            }
            angleY += 1.0;
            row += 1;
            tileCentreY += 70;
        }
        for (int32_t x = 0; x <= 639; ++x) {
            pixels[rasterInset * 640 + x] = 0xFFFFFF;
            pixels[(480 - rasterInset) * 640 + x] = 0xFFFFFF;
        }
        drawLogo();
        updateBigScroller();
        drawSineScrollers();
        // Comes after updateBigScroller, so a burst it starts is drawn in the same frame.
        if (starLife >= 1) {
            updateStars();
        }
        scrollHalfHeight = std::sin(scenePhase / 35) * 15 + 45;
        // 565.2 is 3.14 * 180, half a turn, so the two ends swing in opposite directions and cross
        // at column 320.
        stretchScrollStrip(nearest(std::sin(scenePhase / 1.5 * 3.14 / 180) * 310 + 320),
                           nearest(240 - scrollHalfHeight),
                           nearest(std::sin((scenePhase / 1.5 * 3.14 + 565.2) / 180) * 310 + 320),
                           nearest(240 + scrollHalfHeight));
        // Cleared only after the band is drawn, since updateBigScroller filled it earlier in this
        // frame; left in place, old glyphs would smear into the next.
        std::memset(scrollStrip, 0, sizeof scrollStrip);
        spinX += 0.01 * frameScale;
        spinY += 0.02 * frameScale;
        spinZ += 0.03 * frameScale;
        // Runs last, so a new frameScale first takes effect in the next frame.
        if (frameCounter >= 10) {
            updateFrameTiming(now);
        }
        frameCounter += 1;
    }
};

} // namespace plain
