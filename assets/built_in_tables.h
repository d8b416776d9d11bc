// The built-in numeric tables as the show uses them (the solid, the font, the tile pages), and
// their reading: one cursor runs front to back through the sequence of assets/tables.h.
#pragma once
#include <cstdint>

constexpr int32_t kVertexCount = 14;
constexpr int32_t kFaceCount = 24;
constexpr int32_t kFontGlyphs = 64; // codes 32..95
constexpr int32_t kTilePageCount = 3;
constexpr int32_t kGridColumns = 9;
constexpr int32_t kGridRows = 7;

// The solid shown by every tile. Tables are numbered from 1; slot 0 is never used.
struct SolidTables {
    int32_t vertexCount = 0;
    int32_t faceCount = 0;
    double vertexX[kVertexCount + 1] = {}, vertexY[kVertexCount + 1] = {}, vertexZ[kVertexCount + 1] = {};
    double faceA[kFaceCount + 1] = {}, faceB[kFaceCount + 1] = {}, faceC[kFaceCount + 1] = {},
                              faceD[kFaceCount + 1] = {}; // vertex numbers 1..14
    double faceRed[kFaceCount + 1] = {}, faceGreen[kFaceCount + 1] = {}, faceBlue[kFaceCount + 1] = {};
};

// fontBits[g * 64 + r * 8 + c + 1] is cell (row r, column c) of glyph g (code 32 + g); 1 = set.
struct FontTable {
    int32_t fontBits[kFontGlyphs * 64 + 1] = {};
};

// [column 1..9][row 1..7][page 1..3]: 0 shrink, 1 grow, anything else holds the tile's size.
using TilePages = int32_t[kGridColumns + 1][kGridRows + 1][kTilePageCount + 1];

struct TableCursor {
    int32_t next = 0; // index of the next number to read, 0..kBuiltInNumberCount
};

int32_t readTableNumber(TableCursor& cursor); // the next number; 0 past the end
bool tableCursorAtEnd(const TableCursor& cursor);
void readSolid(TableCursor& cursor, SolidTables& solid); // the first 210 numbers
void readFont(TableCursor& cursor, FontTable& font);     // the next 4096
// The last 189: page 1 to 3, row 1 to 7, column 1 to 9, column innermost.
void readTilePages(TableCursor& cursor, TilePages& pages);
