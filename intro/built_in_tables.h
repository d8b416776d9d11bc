// The built-in numeric tables (solid, font, tile pages), read front to back through one cursor.
#pragma once
#include <cstdint>

constexpr int32_t kVertexCount = 14;
constexpr int32_t kFaceCount = 24;
constexpr int32_t kFontGlyphs = 64; // codes 32..95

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

extern SolidTables solid;
extern FontTable font;

void resetTableCursor();   // back to the first number
int32_t readTableNumber(); // the next number; 0 past the end
bool tableCursorAtEnd();
void readSolid(); // the first 210 numbers
void readFont();  // the next 4096
