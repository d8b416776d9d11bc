// draw-logo: paints the logo picture and the window icon and writes them out.
//
//   draw-logo [--cpp FILE] [--png FILE] [--icon-png FILE]
//
// --cpp writes the C++ source that defines logoPalette, logoPicture and logoIconPixels (the build
// compiles it into the show); --png writes the picture as a 320 x 480 palette PNG; --icon-png
// writes the 64 x 64 icon as a PNG with alpha. The output is the same on every run.
#include "cli/command_line.h"
#include "logo_art.h"
#include "manual_text.h"
#include "png_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Writes `count` values as rows of a C++ initialiser, `perLine` to a line.
template <typename Value>
void writeValues(FILE* file, const Value* values, int count, int perLine, const char* format) {
    for (int i = 0; i < count; i++) {
        std::fputs(i % perLine == 0 ? "    " : " ", file);
        std::fprintf(file, format, values[i]);
        std::fputc(',', file);
        if (i % perLine == perLine - 1 || i == count - 1) {
            std::fputc('\n', file);
        }
    }
}

bool writeSource(const char* path, const LogoArt& art, std::string& error) {
    std::string partial;
    FILE* file = openPartialFile(path, partial, error);
    if (!file) {
        return false;
    }
    std::fputs("// Made by tools/draw-logo at build time; do not edit.\n"
               "#include \"assets/logo_icon.h\"\n"
               "#include \"assets/logo_picture.h\"\n\n",
               file);
    std::fputs("const uint8_t logoPalette[256 * 3] = {\n", file);
    writeValues(file, art.palette, 256 * 3, 24, "%u");
    std::fputs("};\n\nconst uint8_t logoPicture[kLogoWidth * kLogoHeight] = {\n", file);
    writeValues(file, art.pixels, kArtWidth * kArtHeight, 32, "%u");
    std::fputs("};\n\nconst uint32_t logoIconPixels[kLogoIconSize * kLogoIconSize] = {\n", file);
    writeValues(file, art.icon, kArtIconSize * kArtIconSize, 8, "0x%08x");
    std::fputs("};\n", file);
    return finishPartialFile(file, partial, path, error);
}

enum DrawKey : int32_t { kKeyCpp = kFirstLongOnlyKey, kKeyPng, kKeyIconPng };
constexpr OptionEntry kOptions[] = {
    {"cpp", kKeyCpp, true}, {"png", kKeyPng, true}, {"icon-png", kKeyIconPng, true}};
constexpr ProgramInfo kProgram{"draw-logo", kUsageLine, kManualText, kOptions, 3};

} // namespace

int main(int argc, char** argv) {
    const char* sourcePath = nullptr;
    const char* pngPath = nullptr;
    const char* iconPath = nullptr;
    ArgumentCursor cursor{};
    startArguments(cursor, kProgram, argc, argv);
    for (int32_t key = nextOption(cursor); key != kArgumentsEnd; key = nextOption(cursor)) {
        if (key == kArgumentsExit) {
            return cursor.exitCode;
        }
        if (cursor.value[0] == 0) {
            return argumentError(cursor, "%s needs a file name", cursor.spelling), 2;
        }
        (key == kKeyCpp ? sourcePath : key == kKeyPng ? pngPath : iconPath) = cursor.value;
    }
    if (cursor.operandIndex < argc) {
        return argumentError(cursor, "unexpected argument '%s'", argv[cursor.operandIndex]), 2;
    }
    if (!sourcePath && !pngPath && !iconPath) {
        return argumentError(cursor, "nothing to write"), 2;
    }

    bool verbose = isatty(STDERR_FILENO);
    if (verbose) {
        std::fputs("draw-logo: painting\n", stderr);
    }
    auto art = std::make_unique<LogoArt>();
    paintLogoArt(*art);

    std::string error;
    if (sourcePath && !writeSource(sourcePath, *art, error)) {
        std::fprintf(stderr, "draw-logo: %s: %s\n", sourcePath, error.c_str());
        return 1;
    }
    if (pngPath && !writePalettePng(pngPath, kArtWidth, kArtHeight, art->pixels, art->palette, error)) {
        std::fprintf(stderr, "draw-logo: %s: %s\n", pngPath, error.c_str());
        return 1;
    }
    if (iconPath && !writeArgbPng(iconPath, kArtIconSize, kArtIconSize, art->icon, error)) {
        std::fprintf(stderr, "draw-logo: %s: %s\n", iconPath, error.c_str());
        return 1;
    }
    if (verbose) {
        std::fputs("draw-logo: done\n", stderr);
    }
    return 0;
}
