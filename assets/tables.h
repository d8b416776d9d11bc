// The built-in numeric tables as one sequence of numbers: the solid (210), the font (4096) and
// the tile pages (189), in reading order.
#pragma once
#include <array>
#include <cstdint>

constexpr int32_t kBuiltInNumberCount = 210 + 4096 + 189;
extern const std::array<int32_t, kBuiltInNumberCount> builtInNumbers;
