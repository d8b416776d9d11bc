// Behaviour switches of the player. Where the intro's own music and modules written in a tracker
// expect different playback, one bit names the behaviour; a player's `rules` word holds the bits
// in force. The intro's rules (no bit set) are the player's original behaviour bit for bit; the
// tracker rules set every bit.
#pragma once
#include <cstdint>

using PlayerRules = uint64_t;

// One bit per behaviour. Bits 0..19: rows, notes, instruments, key-off, retrigger and position;
// bits 20..39: tick effects (arpeggio, vibrato, tremolo, tremor, portamento, panning); bits
// 40..59: voice volume, global volume, envelopes and mixing.
enum PlayerRule : uint64_t {
    kRulePlaceholder = 0, // keeps the list valid while it is empty
    // Voice volume in 1/256 steps (0..32768 instead of 0..128) and gains on a 256 times finer
    // scale, so that fades go on smoothly down to about -90 dBFS instead of ending in silence
    // near -48 dBFS.
    kRuleFineVoiceVolume = uint64_t(1) << 40,
    // Every voice's volume is worked out again on every tick, so that a global volume change
    // reaches every voice on the tick it is made.
    kRuleVolumeEveryTick = uint64_t(1) << 41,
};

constexpr PlayerRules kIntroRules = 0;
constexpr PlayerRules kTrackerRules = ~PlayerRules(0);

// True when `rule` is in force in `rules`.
constexpr bool ruleOn(PlayerRules rules, PlayerRule rule) {
    return (rules & rule) != 0;
}
