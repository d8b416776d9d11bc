// The two scroll texts, built once at start-up.
#pragma once
#include <cstdint>

constexpr int32_t kScrollText1Length = 817;  // big scroller; carries the control letters "a", "b"
constexpr int32_t kScrollText2Length = 1958; // sine scrollers; upper case only

// Zero-terminated; position p (1-based) is element p - 1.
struct ScrollTexts {
    char scrollText1[kScrollText1Length + 1] = {};
    char scrollText2[kScrollText2Length + 1] = {};
};

void buildScrollText1(ScrollTexts& texts);
void buildScrollText2(ScrollTexts& texts); // upper-cased after joining
