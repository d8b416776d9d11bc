// Reading the built-in numeric tables: one cursor runs front to back through the sequence of
// assets/tables.cpp; readSolid takes the first 210 numbers and readFont the next 4096, and
// start-up reads the last 189 as the tile pages.
#include "intro/built_in_tables.h"

#include "assets/tables.h"

SolidTables solid{};
FontTable font{};

namespace {

struct TableCursor {
    int32_t next = 0; // index of the next number to read, 0..kBuiltInNumberCount
};

TableCursor cursor{};

} // namespace

void resetTableCursor() {
    cursor = {};
}

int32_t readTableNumber() {
    if (cursor.next >= kBuiltInNumberCount) {
        return 0; // past the end: start-up reads exactly as many as there are
    }
    return builtInNumbers[cursor.next++];
}

bool tableCursorAtEnd() {
    return cursor.next == kBuiltInNumberCount;
}

void readSolid() {
    for (int32_t v = 1; v <= kVertexCount; ++v) {
        solid.vertexX[v] = readTableNumber();
        solid.vertexY[v] = readTableNumber();
        solid.vertexZ[v] = readTableNumber();
    }
    for (int32_t f = 1; f <= kFaceCount; ++f) {
        solid.faceA[f] = readTableNumber();
        solid.faceB[f] = readTableNumber();
        solid.faceC[f] = readTableNumber();
        solid.faceD[f] = readTableNumber();
        solid.faceRed[f] = readTableNumber();
        solid.faceGreen[f] = readTableNumber();
        solid.faceBlue[f] = readTableNumber();
    }
}

void readFont() {
    for (int32_t i = 1; i <= kFontGlyphs * 64; ++i) {
        font.fontBits[i] = readTableNumber();
    }
}
