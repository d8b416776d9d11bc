// The two services every part of the show may use: a clock reading in seconds and a
// reproducible 15-bit random number.
#include <chrono>

#include "intro/intro_state.h"

namespace {

struct ClockState {
    TimerSource source = nullptr; // null: the monotonic system clock
    // State of the random sequence. Never seeded from anything, so the star bursts repeat
    // from run to run.
    uint32_t randomState = 1;
};

ClockState clockState{};

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

double timerSeconds() {
    return clockState.source ? clockState.source() : monotonicSeconds();
}

void setTimerSource(TimerSource source) {
    clockState.source = source;
}

ManualClock manualClock{};

namespace {

double manualSeconds() {
    return manualClock.now;
}

} // namespace

void useManualClock(double startSeconds) {
    manualClock.now = startSeconds;
    setTimerSource(&manualSeconds);
}

void useSystemClock() {
    setTimerSource(nullptr);
}

// A linear congruential generator (multiplier 1103515245, increment 12345, modulus 2^32);
// bits 16..30 of the state are the result, since the low bits of such a generator have short
// periods. The sequence of 15-bit values has period 2^32.
double randomUnit() {
    clockState.randomState = clockState.randomState * 1103515245u + 12345u;
    const uint32_t value = (clockState.randomState >> 16) & 0x7FFFu; // 0..32767
    return value / 32768.0;
}

void resetRandomUnit() {
    clockState.randomState = 1;
}
