// xmplay's full-screen views on the terminal's alternate screen: the pattern around the row being
// heard (--pattern) or a level bar per channel (--meters), with the status line at the bottom.
// Each redraw is one write that overwrites the screen in place (no clearing), so nothing flickers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "torvanxm.h"
#include "torvanxm_device.h"

enum class ViewKind : int32_t { kLine, kPattern, kMeters };

// The keys, one "KEY  what it does" line each, for h / ? in every view.
extern const char* const kKeyHelp[];
extern const int32_t kKeyHelpLines;

// Switches to the alternate screen with the cursor hidden, and back. leaveScreen only writes
// (async-signal-safe) and does nothing unless enterScreen ran.
void enterScreen();
void leaveScreen();

struct ScreenFrame {
    ViewKind kind = ViewKind::kPattern;
    const TxmPlayer* player = nullptr; // the song heard (its fixed data only)
    const TxmDevice* device = nullptr; // for the channel levels
    TxmPosition heard{};
    int32_t channels = 0;
    uint64_t muted = 0;
    const char* status = ""; // the status line, already fitted to the width
    int32_t columns = 80;
    int32_t rows = 24;
    bool help = false; // the keys in place of the view
};

// Draws the frame. `buffer` (bytes long) holds the screen's text and escapes; the caller owns it
// so that redrawing allocates nothing. Returns the bytes written to standard output.
size_t drawScreen(const ScreenFrame& frame, char* buffer, size_t bytes);

// One pattern cell as the view shows it at a width: 13 characters "C-4 01 40 A0F" (note,
// instrument, volume column, effect), 9 "C-4 01 40", 6 "C-4 01" or 3 "C-4". Empty parts are dots;
// the instrument and volume are hexadecimal, as trackers show them.
void formatCell(const TxmCell& cell, int32_t width, char* out);
