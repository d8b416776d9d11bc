// The score notation: tracks written one line per row, tracker style, and patterns that
// place tracks side by side on the eight channels.
//
// A row line has up to four fields; missing trailing fields are empty:
//     NOTE INSTRUMENT VOLUME EFFECT        e.g.  C#5 05 30 4A2
//   NOTE        C-4, C#4 .. B-7; ... or --- for none; === for key-off
//   INSTRUMENT  two hex digits, or ..
//   VOLUME      .. none; 00..40 set volume; -x/+x slide down/up every tick; Dx/Ux fine slide
//               down/up; Sx vibrato speed; Vx vibrato depth; Px set panning (x * 16);
//               Lx/Rx panning slide left/right; Mx tone portamento (speed x * 16)
//   EFFECT      ... none, or the effect letter (0-9, A-Z) and two hex digits, e.g. A0F, E93
// A ';' starts a comment; a line holding only a comment is not a row.
// A track is as long as its lines, rounded up to whole bars of 16 rows (missing rows empty).
//
// A pattern names, for each channel, the tracks that follow one another on it, separated by
// spaces: "name" as written, "name^N" transposed by N semitones, "name~D" the echo of the
// track (its notes D rows later at the score's echo volume and panning), and "-" a silent bar.
// The tracks of a channel must fill the pattern's rows exactly.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "xm_file.h"

struct ScoreTrack {
    const char* name;
    const char* rows;
};

struct ScorePattern {
    const char* name;
    int32_t rowCount;
    const char* channels[kChannelCount];
};

struct Score {
    const ScoreTrack* tracks;
    size_t trackCount;
    const ScorePattern* patterns;
    size_t patternCount;
    const char* const* orders; // pattern names in playing order
    size_t orderCount;
    const char* restartPattern; // the order entry, by pattern name, that the song loops back to
    uint8_t echoVolume;         // volume column byte of echo notes
    uint8_t echoPanning;        // 8xx parameter of echo notes
};

bool parseCell(std::string_view line, XmCell& cell, std::string& error);
std::string formatCell(const XmCell& cell);

// Fills the module's patterns, orders and restart position from the score.
bool buildSong(const Score& score, XmModule& module, std::string& error);
