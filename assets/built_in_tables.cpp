// Reading the built-in numeric tables: readSolid takes the first 210 numbers, readFont the next
// 4096 and readTilePages the last 189, all through one cursor.
#include "assets/built_in_tables.h"

#include "assets/tables.h"

int32_t readTableNumber(TableCursor& cursor) {
    if (cursor.next < 0 || cursor.next >= kBuiltInNumberCount) {
        return 0; // past the end: start-up reads exactly as many as there are
    }
    return builtInNumbers[cursor.next++];
}

bool tableCursorAtEnd(const TableCursor& cursor) {
    return cursor.next == kBuiltInNumberCount;
}

void readSolid(TableCursor& cursor, SolidTables& solid) {
    for (int32_t v = 1; v <= kVertexCount; ++v) {
        solid.vertexX[v] = readTableNumber(cursor);
        solid.vertexY[v] = readTableNumber(cursor);
        solid.vertexZ[v] = readTableNumber(cursor);
    }
    for (int32_t f = 1; f <= kFaceCount; ++f) {
        solid.faceA[f] = readTableNumber(cursor);
        solid.faceB[f] = readTableNumber(cursor);
        solid.faceC[f] = readTableNumber(cursor);
        solid.faceD[f] = readTableNumber(cursor);
        solid.faceRed[f] = readTableNumber(cursor);
        solid.faceGreen[f] = readTableNumber(cursor);
        solid.faceBlue[f] = readTableNumber(cursor);
    }
}

void readFont(TableCursor& cursor, FontTable& font) {
    for (int32_t i = 1; i <= kFontGlyphs * 64; ++i) {
        font.fontBits[i] = readTableNumber(cursor);
    }
}

void readTilePages(TableCursor& cursor, TilePages& pages) {
    for (int32_t page = 1; page <= kTilePageCount; ++page) {
        for (int32_t row = 1; row <= kGridRows; ++row) {
            for (int32_t column = 1; column <= kGridColumns; ++column) {
                pages[column][row][page] = readTableNumber(cursor);
            }
        }
    }
}
