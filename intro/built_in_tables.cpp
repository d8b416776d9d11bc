#include "intro/built_in_tables.h"

#include "assets/tables.h"

SolidTables solid{};
FontTable font{};

void resetTableCursor() {}
int32_t readTableNumber() { return 0; }
bool tableCursorAtEnd() { return false; }
void readSolid() {}
void readFont() {}
