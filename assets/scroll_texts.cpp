// The two scroll texts, joined from fixed pieces at start-up.
//
// scrollText1 (big scroller) carries the control letters: "a" sets off a star burst and holds the
// scroller still for a while, "b" only sets off a burst. Each letter stands at a fixed position and
// every message piece between two letters fills its stretch exactly, so every piece length is
// checked at compile time. While the scroller is held, the first ten or so characters of the piece
// after an "a" stay on screen, so those pieces open with a short headline.
//
// scrollText2 (sine scrollers) is written in mixed case and upper-cased after joining, because the
// font covers codes 32..95 only.
#include "assets/scroll_texts.h"

#include <cstring>

namespace {

constexpr char kAfterA1[] = // positions 26..97
    "  HELLO THERE AND WELCOME TO TORVAN-OLDSCHOOL, A BRAND NEW OLD INTRO!   ";
constexpr char kAfterA2[] = // positions 99..113
    "  BOOM! STARS!!";
constexpr char kAfterA3[] = // positions 115..297
    " YES, WE HAVE STARS. THE LETTERS YOU ARE READING ARE DRAWN INTO A TINY STRIP OF JUST A HUNDRED"
    " CELLS AND THEN STRETCHED ONTO A RUBBER BAND THAT SWINGS, WOBBLES AND FLIPS OVER...      ";
constexpr char kAfterA4[] = // positions 299..325
    "   DID YOU SEE IT TURN?    ";
constexpr char kAfterA5[] = // positions 327..357
    "  NO? WATCH THE BAND AGAIN...  ";
constexpr char kAfterA6[] = // positions 359..419
    "  THE LOGO WAVES LIKE A FLAG, THE SOLIDS SPIN BEHIND IT ALL. ";
constexpr char kAfterB1[] = // positions 421..489; starts right after the letter
    "FIREWORKS ON THE FLY! THIS TIME WE LIGHT THE FUSE AND KEEP ROLLING...";
constexpr char kAfterB2[] = // positions 491..595; 25 spaces first
    "                         "
    "EVERY PIXEL, EVERY NOTE AND EVERY SINE IS HOME MADE, NOT ONE BYTE WAS BORROWED!!";
constexpr char kAfterA7[] = // positions 597..681
    " AND NOW A SHORT PAUSE FOR THE COFFEE MACHINE, WHICH WROTE HALF OF THIS CODE ANYWAY. ";
constexpr char kAfterA8[] = // positions 683..794; ends in two spaces
    "   SO LONG, DEAR VIEWER! KEEP YOUR RASTERS STRAIGHT AND YOUR SINES ROUND... THE TEXT STARTS"
    " AGAIN IN A MOMENT!  ";

static_assert(sizeof(kAfterA1) - 1 == 72);
static_assert(sizeof(kAfterA2) - 1 == 15);
static_assert(sizeof(kAfterA3) - 1 == 183);
static_assert(sizeof(kAfterA4) - 1 == 27);
static_assert(sizeof(kAfterA5) - 1 == 31);
static_assert(sizeof(kAfterA6) - 1 == 61);
static_assert(sizeof(kAfterB1) - 1 == 69);
static_assert(sizeof(kAfterB2) - 1 == 105);
static_assert(sizeof(kAfterA7) - 1 == 85);
static_assert(sizeof(kAfterA8) - 1 == 112);

constexpr int32_t kText1LeadingSpaces = 24;
constexpr int32_t kText1TrailingSpaces = 23;

// One piece of scrollText1: the control letter in front of it, then its message.
struct Text1Piece {
    char controlLetter;
    const char* message;
};

constexpr Text1Piece kText1Pieces[] = {
    {'a', kAfterA1}, {'a', kAfterA2}, {'a', kAfterA3}, {'a', kAfterA4}, {'a', kAfterA5},
    {'a', kAfterA6}, {'b', kAfterB1}, {'b', kAfterB2}, {'a', kAfterA7}, {'a', kAfterA8},
};

constexpr int32_t text1Length() {
    int32_t length = kText1LeadingSpaces + kText1TrailingSpaces;
    for (const Text1Piece& piece : kText1Pieces) {
        length += 1;
        for (const char* c = piece.message; *c != '\0'; ++c) {
            length += 1;
        }
    }
    return length;
}
static_assert(text1Length() == kScrollText1Length);

constexpr char kText2Message[] = // positions 72..1894, upper-cased after joining
    "Yo! Here is the little scroller at the edge of your screen, bobbing on its sine wave like a "
    "rubber duck in a bathtub. Grab a drink and read on... "
    "You are watching TORVAN-OLDSCHOOL, a tiny intro in the good old style: soft colour bands, "
    "sixty-three spinning solids, two raster lines, a waving logo, stars that go off with a bang "
    "and one big rubbery scroller. Every pixel is drawn by hand-written loops into a plain frame "
    "buffer, no shaders, no engines, just sines and a stubborn will. The music is an extended "
    "module, composed right here and played by our own little player on a thread of its own... "
    "Now for the greetings, in no particular order: hugs and bytes go out to "
    "The Linoleum Society, Wobblefish, The Knitted Bits, Sprocket Monks, Hexagram Hamsters, "
    "The Vector Vicars, Midnight Teapots, Bitflip Barons, Quiltpoint, Plasma Pelicans, "
    "Modulo Marauders, Rasterbakery, Nibble Nomads, Octal Otters, the Carry Flag Collective "
    "and the Interrupt Huskies... "
    "A special hello to the musicians who still count rows in hexadecimal: "
    "Gravel & Glitter, the Four Channel Choir and Sister Semitone. Keep those arpeggios coming! "
    "How it was made: one long night, two keyboards, three pots of coffee and a rule that "
    "nothing may be loaded from disk. The font was drawn on squared paper, the logo was painted "
    "by a program of our own, and the stars come from a random generator that was never seeded, "
    "so they burst the same way every time. We call that tradition. "
    "Joke corner: how many coders does it take to change a light bulb? None, that is a hardware "
    "problem! Why did the raster line cross the screen? To get to the other border! "
    "What did one pixel say to the next? Stop copying me! "
    "If you can read this, you are sitting too close to the screen... "
    "This scroller now wraps around and starts all over. See you all in the next production! ";

constexpr int32_t kText2LeadingSpaces = 71;
constexpr int32_t kText2TrailingSpaces = 64;

static_assert(sizeof(kText2Message) - 1 == 1823);
static_assert(kText2LeadingSpaces + 1823 + kText2TrailingSpaces == kScrollText2Length);

// Appends count copies of c at *cursor and moves the cursor on.
char* appendRun(char* cursor, char c, int32_t count) {
    std::memset(cursor, c, static_cast<size_t>(count));
    return cursor + count;
}

char* appendText(char* cursor, const char* text) {
    const size_t length = std::strlen(text);
    std::memcpy(cursor, text, length);
    return cursor + length;
}

} // namespace

void buildScrollText1(ScrollTexts& texts) {
    char* cursor = appendRun(texts.scrollText1, ' ', kText1LeadingSpaces);
    for (const Text1Piece& piece : kText1Pieces) {
        *cursor++ = piece.controlLetter;
        cursor = appendText(cursor, piece.message);
    }
    cursor = appendRun(cursor, ' ', kText1TrailingSpaces);
    *cursor = '\0';
}

void buildScrollText2(ScrollTexts& texts) {
    char* cursor = appendRun(texts.scrollText2, ' ', kText2LeadingSpaces);
    cursor = appendText(cursor, kText2Message);
    cursor = appendRun(cursor, ' ', kText2TrailingSpaces);
    *cursor = '\0';
    for (char* c = texts.scrollText2; c != cursor; ++c) {
        if (*c >= 'a' && *c <= 'z') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
}
