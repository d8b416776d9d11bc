// xmplay's status line: what is playing, made to fit the terminal. Fields that matter least are
// dropped first when the line would be too wide: the level meter, then speed and BPM, then the
// row, then the volume and the interpolation, then the order, then the muted channels; the name
// is cut only when nothing else is left to drop. The time and PAUSED are never dropped.
#pragma once
#include <cstddef>
#include <cstdint>

struct StatusFields {
    const char* name = "";      // printable, at most 20 characters
    double seconds = 0.0;       // song time heard
    double lengthSeconds = 0.0; // < 0: unknown
    bool paused = false;
    int32_t order = 0;
    int32_t row = 0;
    int32_t speed = 0;
    int32_t bpm = 0;
    float left = 0.0f;  // level 0..1 (1 = full scale)
    float right = 0.0f; // level 0..1
    int32_t volume = 64;
    uint64_t muted = 0;  // bit n - 1 for channel n
    int32_t subsong = 0; // from 1; 0: the module holds one song, none is shown
    int32_t subsongs = 1;
    int64_t underruns = 0;               // blocks the device played late; shown when any
    const char* interpolation = nullptr; // shown after the volume when not null: a mode other than linear
};

// The line for a terminal of the given width, never wider than columns - 1 (a line that fills
// the last column would wrap on some terminals and no longer redraw in place).
void formatStatusLine(const StatusFields& fields, int32_t columns, char* out, size_t size);

// "1-4,7,10" for the channels of mask, numbered from 1.
void formatChannelList(uint64_t mask, char* out, size_t size);

// Seconds as "MM:SS.s" (or "H:MM:SS.s" from an hour on), rounded to the tenth shown; "--:--.-"
// for a negative value.
void formatClock(double seconds, char* out, size_t size);

// Text as it may be shown on a terminal: printable ASCII only (a module's names are untrusted
// bytes; control characters could drive the terminal), trailing blanks dropped.
void copyPrintable(const char* text, char* out, size_t size);
