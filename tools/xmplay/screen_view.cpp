/*
 * Draws a tracker player's terminal view as one text frame of escape sequences, collected in a
 * buffer the caller supplies and sent to standard output. A frame is either the key help, a
 * pattern grid scrolling past the row being heard, or per-channel level bars, followed by a status
 * line. Each view emits the same number of lines for a given terminal height, so a new frame
 * overwrites the old one in place without clearing the screen first. Entering and leaving the
 * alternate screen share one flag, which makes repeated calls harmless.
 */
#include "tools/xmplay/screen_view.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

const char* const kKeyHelp[] = {
    "Space            pause or resume",
    "Right / Left     5 seconds on / back",
    "Up / Down        30 seconds on / back",
    "> <, f b         next / previous order position (also Shift+Right / Left)",
    "n / p            next / previous file",
    "] / [            next / previous subsong",
    "1 .. 9, 0        mute or unmute channel 1 .. 10",
    "!                unmute every channel",
    "+ / -            master volume up / down",
    "h, ?             show or hide these keys",
    "q, Escape        quit",
};
const int32_t kKeyHelpLines = int32_t(sizeof kKeyHelp / sizeof kKeyHelp[0]);

namespace {

bool screenEntered = false;

// A write may accept only part of the data, so this loops over the rest; on an error or a zero
// result the remainder is dropped.
void writeAll(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t done = write(STDOUT_FILENO, text, length);
        if (done <= 0) {
            return;
        }
        text += done;
        length -= size_t(done);
    }
}

// Appends to a fixed buffer, never past its end.
struct Writer {
    char* at;
    size_t left;
    size_t used = 0;
    void text(const char* s, size_t n) {
        n = std::min(n, left);
        std::memcpy(at + used, s, n);
        used += n;
        left -= n;
    }
    void text(const char* s) { text(s, std::strlen(s)); }
    // s, cut or padded with blanks to exactly `width` columns.
    void fitted(const char* s, int32_t width) {
        const size_t length = std::min(std::strlen(s), size_t(std::max(width, 0)));
        text(s, length);
        for (size_t i = length; i < size_t(std::max(width, 0)); ++i) {
            text(" ", 1);
        }
    }
    // Erasing to the end of the line removes what a longer line of the previous frame left there.
    // The carriage return is explicit because a terminal in raw mode may not add one to a line
    // feed.
    void endLine() { text("\x1b[K\r\n"); }
};

constexpr const char* kNoteNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

// Only the low four bits count, so callers can pass a whole byte to get its second digit.
char hexDigit(int32_t value) {
    return "0123456789ABCDEF"[value & 15];
}

// Effect numbers above 15 are shown as letters, as trackers do (G = 16 ...).
char effectChar(int32_t effect) {
    return effect < 16 ? hexDigit(effect) : effect < 36 ? char('G' + effect - 16) : '?';
}

constexpr int32_t kRowLabel = 4; // " 12 ", the row in decimal as on the status line

// The widest cell with which every channel fits (the last column left free: a full line would
// wrap on some terminals); the narrowest, and as many channels as fit, when none does.
int32_t cellWidthFor(int32_t columns, int32_t channels) {
    // Tried widest first, with one extra column per channel for the separator. For 80 columns and
    // 8 channels, 13 needs 116 and 9 needs 84, both over 79, while 6 needs 60 and is chosen.
    static const int32_t kWidths[] = {13, 9, 6, 3};
    for (const int32_t width : kWidths) {
        if (kRowLabel + channels * (width + 1) <= columns - 1) {
            return width;
        }
    }
    return 3;
}

void drawPattern(const ScreenFrame& frame, Writer& out, int32_t viewRows) {
    const int32_t pattern = frame.heard.pattern;
    const int32_t rows = txmGetPatternRows(frame.player, pattern);
    const int32_t width = cellWidthFor(frame.columns, frame.channels);
    // With 32 channels in 80 columns the width is 3, so 75 / 4 = 18 channels are shown.
    const int32_t shown =
        std::max(1, std::min(frame.channels, (frame.columns - 1 - kRowLabel) / (width + 1)));
    char line[64];
    // Header: channel numbers, muted ones marked.
    out.text("    ");
    for (int32_t channel = 0; channel < shown; ++channel) {
        const bool muted = channel < 64 && (frame.muted >> channel & 1) != 0;
        std::snprintf(line, sizeof line, "|%s%d", muted ? "-" : "", channel + 1);
        out.fitted(line, width + 1);
    }
    out.endLine();
    const int32_t middle = viewRows / 2;
    for (int32_t i = 0; i < viewRows - 1; ++i) {
        // The heard row always lands at i = middle - 1. With 23 view rows, middle is 11 and row 20
        // is drawn at i = 10, below rows 10 to 19.
        const int32_t row = frame.heard.row - middle + 1 + i;
        const bool current = row == frame.heard.row;
        // Positions before the first or after the last row stay blank, which keeps the heard row
        // at the same height.
        if (row < 0 || row >= rows) {
            out.endLine();
            continue;
        }
        if (current) {
            out.text("\x1b[7m"); // the row being heard in reverse video
        }
        std::snprintf(line, sizeof line, "%3d ", row);
        out.text(line);
        for (int32_t channel = 0; channel < shown; ++channel) {
            TxmCell cell{};
            txmGetCell(frame.player, pattern, row, channel, &cell);
            char text[16];
            formatCell(cell, width, text);
            out.text("|");
            out.text(text);
        }
        // Reset before endLine, so that reverse video affects neither the erased rest of the line
        // nor the lines below.
        if (current) {
            out.text("\x1b[0m");
        }
        out.endLine();
    }
}

void drawMeters(const ScreenFrame& frame, Writer& out, int32_t viewRows) {
    const int32_t channels = std::min({frame.channels, int32_t(32), viewRows});
    const int32_t barWidth = std::max(1, (frame.columns - 10) / 2);
    char label[16];
    char bar[512];
    for (int32_t channel = 0; channel < channels; ++channel) {
        float left = 0.0f;
        float right = 0.0f;
        txmDeviceChannelLevels(frame.device, channel, &left, &right);
        const bool muted = (frame.muted >> channel & 1) != 0;
        std::snprintf(label, sizeof label, "%2d%s", channel + 1, muted ? "- " : "  ");
        out.text(label);
        // Left grows leftwards from the middle, right rightwards; 36 dB shown.
        auto cells = [&](float level) {
            // Zero has no finite logarithm; the negated test also catches NaN.
            if (!(level > 0.0f)) {
                return 0;
            }
            const double db = 20.0 * std::log10(double(level));
            // Full scale fills the bar and -36 dB or less leaves it empty. With barWidth 35, a
            // level of 0.5 is about -6 dB and gives 29 cells.
            return std::clamp(int32_t(std::lround((db + 36.0) / 36.0 * barWidth)), 0, barWidth);
        };
        const int32_t l = cells(left);
        const int32_t r = cells(right);
        int32_t at = 0;
        // The bound keeps two bytes free for the middle bar and the terminating zero, however wide
        // the terminal is.
        for (int32_t i = 0; i < barWidth && at < int32_t(sizeof bar) - 2; ++i) {
            bar[at++] = barWidth - i <= l ? '#' : ' ';
        }
        bar[at++] = '|';
        for (int32_t i = 0; i < barWidth && at < int32_t(sizeof bar) - 1; ++i) {
            bar[at++] = i < r ? '#' : ' ';
        }
        bar[at] = 0;
        out.text(bar);
        out.endLine();
    }
    for (int32_t i = channels; i < viewRows; ++i) {
        out.endLine();
    }
}

} // namespace

// Writes text of 13, 9, 6 or 3 characters, dropping fields from the right as width shrinks. The
// out array must hold 16 bytes.
void formatCell(const TxmCell& cell, int32_t width, char* out) {
    char note[4] = "...";
    if (cell.note == 97) {
        std::memcpy(note, "===", 3);
    } else if (cell.note >= 1 && cell.note <= 96) {
        // Note 1 is C-0; note 49 gives 48 % 12 = 0 and 48 / 12 = 4, so C-4.
        std::memcpy(note, kNoteNames[(cell.note - 1) % 12], 2);
        note[2] = char('0' + (cell.note - 1) / 12);
    }
    char instrument[3] = "..";
    if (cell.instrument != 0) {
        instrument[0] = hexDigit(cell.instrument >> 4);
        instrument[1] = hexDigit(cell.instrument);
    }
    char volume[3] = "..";
    if (cell.volume >= 0x10) {
        volume[0] = hexDigit(cell.volume >> 4);
        volume[1] = hexDigit(cell.volume);
    }
    char effect[4] = "...";
    // Effect 0 with a nonzero parameter is still shown: parameter 0x37 reads 037.
    if (cell.effect != 0 || cell.param != 0) {
        effect[0] = effectChar(cell.effect);
        effect[1] = hexDigit(cell.param >> 4);
        effect[2] = hexDigit(cell.param);
    }
    if (width >= 13) {
        std::snprintf(out, 16, "%s %s %s %s", note, instrument, volume, effect);
    } else if (width >= 9) {
        std::snprintf(out, 16, "%s %s %s", note, instrument, volume);
    } else if (width >= 6) {
        std::snprintf(out, 16, "%s %s", note, instrument);
    } else {
        std::snprintf(out, 16, "%s", note);
    }
}

void enterScreen() {
    if (!screenEntered) {
        screenEntered = true;
        const char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
        writeAll(kEnter, sizeof kEnter - 1);
    }
}

void leaveScreen() {
    if (screenEntered) {
        screenEntered = false;
        // Attributes and cursor are restored before switching back to the normal screen.
        const char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
        writeAll(kLeave, sizeof kLeave - 1);
    }
}

size_t drawScreen(const ScreenFrame& frame, char* buffer, size_t bytes) {
    Writer out{buffer, bytes};
    out.text("\x1b[H");
    const int32_t viewRows = std::max(2, frame.rows - 1); // the last row is the status line
    if (frame.help) {
        out.text("Keys:");
        out.endLine();
        for (int32_t i = 0; i < viewRows - 1; ++i) {
            if (i < kKeyHelpLines) {
                out.fitted(kKeyHelp[i], frame.columns - 1);
            }
            out.endLine();
        }
    } else if (frame.kind == ViewKind::kMeters) {
        drawMeters(frame, out, viewRows);
    } else {
        drawPattern(frame, out, viewRows);
    }
    // The status is cut to fit but not padded, and no line feed follows, since one on the last row
    // would scroll the screen.
    out.fitted(frame.status, std::min(frame.columns - 1, int32_t(std::strlen(frame.status))));
    out.text("\x1b[K\x1b[J");
    writeAll(buffer, out.used);
    return out.used;
}
