// Behaviour switches of the player. Where the intro's own music and modules written in a tracker
// expect different playback, one bit names the behaviour; a player's `rules` word holds the bits
// in force. The intro's rules (no bit set) are the player's original behaviour bit for bit; the
// tracker rules set every bit but the ProTracker ones.
#pragma once
#include <cstdint>

namespace txm {

using PlayerRules = uint64_t;

// One bit per behaviour. Bits 0..19: rows, notes, instruments, key-off, retrigger and position;
// bits 20..39: tick effects (arpeggio, vibrato, tremolo, tremor, portamento, panning); bits
// 40..59: voice volume, global volume, envelopes and mixing.
enum PlayerRule : uint64_t {
    // Rows and notes (bits 0..19).
    // A note delay EDy (y > 0) holds the whole cell (note, instrument, volume column) until tick
    // y of the row; a delay at or past the speed drops it, and ED0 is no delay at all.
    kRuleDelayHoldsCell = uint64_t(1) << 0,
    // A note delay without a note starts the channel's last note again.
    kRuleDelayRetriggers = uint64_t(1) << 1,
    // A delayed note without an instrument number keeps the channel's volume and panning.
    kRuleDelayKeepsVolume = uint64_t(1) << 2,
    // Under a row delay (EEy) the note delay fires again on each repetition of the row.
    kRuleDelayEveryRepeat = uint64_t(1) << 3,
    // Rxy counts ticks with its own counter, the row tick included, which an instrument number
    // (not beside a key-off) resets; a volume column setting a volume above 0 skips the row
    // tick. Its x and y are remembered apart. E90 starts the note again on the row tick.
    kRuleRetrigCounter = uint64_t(1) << 4,
    // A key-off without a volume envelope sets the channel volume to 0 once, where the intro's
    // rules keep the envelope value at 0: a volume command after it (volume column, Cxx, an
    // instrument number) brings the note back, fading. The release comes before the cell's
    // volume column, and a key-off note beside an instrument number takes only the sample's
    // volume and panning, so the release stands.
    kRuleKeyOffCuts = uint64_t(1) << 5,
    // K00 is a key-off note (the cell's note is ignored); Kxx with xx > 0 releases on tick xx,
    // and not at all when xx is at or past the speed.
    kRuleKeyOffEffect = uint64_t(1) << 6,
    // An instrument number takes effect with the next note: until then the channel's envelopes
    // and sample stay those of the note that plays, and an instrument number without a note (or
    // beside a key-off) brings back that sample's volume and panning.
    kRuleInstrumentAtNote = uint64_t(1) << 7,
    // The fade-out speed is the one of the instrument whose number last restarted the channel's
    // envelopes, kept while a note without instrument number switches the sample.
    kRuleFadeoutKept = uint64_t(1) << 8,
    // A sample offset (9xx) acts only beside a note that starts (not beside a tone portamento),
    // and only then becomes the offset memory.
    kRuleOffsetWithNote = uint64_t(1) << 9,
    // A sample offset at or past the sample's end stops the note instead of restarting the
    // sound that plays.
    kRuleOffsetPastEndStops = uint64_t(1) << 10,
    // A pattern loop's jump back (E6y) also leaves its row as the row at which the next pattern
    // starts when the current one ends by itself (a jump or break clears it); such a start row
    // past the end of the next pattern plays as one empty row before the order moves on
    // (kRuleCarriedRowInPattern starts that pattern at row 0 instead).
    kRuleLoopRowCarries = uint64_t(1) << 11,
    // An instrument number that names no instrument of the module stays in force instead of
    // reading as none: its notes play silence and no envelope runs.
    kRuleMissingInstrument = uint64_t(1) << 12,
    // F00 does nothing: the speed stays what it was (instead of every tick reading a new row).
    kRuleSpeedZeroIgnored = uint64_t(1) << 13,
    // The row a pattern break or a position jump goes to is checked against the pattern it
    // enters (instead of the one it leaves): D01 in a one-row pattern plays row 1 of the next,
    // and a row past the entered pattern's end plays its row 0.
    kRuleBreakRowEntered = uint64_t(1) << 14,
    // In a module whose tracker name says its tracker marks skipped positions with order value
    // 254 and the song's end with 255 (kWriterOrderMarkers, player/writer_traits.h), such an
    // entry that names no stored pattern is passed over: play goes on at the next entry (after
    // the last one, at the restart position), as it does when a jump or break lands on it.
    // Elsewhere an entry naming a missing pattern plays as an empty 64-row pattern.
    kRuleOrderMarkers = uint64_t(1) << 15,
    // A header BPM above 255 is kept, up to 1000 (ticks of 110 frames at 44100 Hz), instead of
    // being brought down to 255.
    kRuleFastHeaderTempo = uint64_t(1) << 16,
    // A delayed note's envelopes start on the delay's tick: that tick plays their first point
    // (instead of the tick after it, which put the whole envelope one tick late).
    kRuleDelayedEnvelopeStart = uint64_t(1) << 17,
    // A position jump past the last order entry, and a pattern break in the last one, continue
    // at the restart position as the song's natural end does (instead of at order 0).
    kRuleJumpPastEndRestarts = uint64_t(1) << 18,
    // A loop's start row carried into the next pattern (kRuleLoopRowCarries) at or past that
    // pattern's end starts it at row 0, as both common players do, instead of one empty row.
    kRuleCarriedRowInPattern = uint64_t(1) << 19,

    // Tick effects (bits 20..39).
    // Txy alternates an on phase of x + 1 ticks and an off phase of y + 1 ticks, counted down
    // from the parameter in force at each phase switch; it does not run on the row tick, and the
    // silence of an off phase lasts past the row until a volume command or an instrument number
    // sets the volume again.
    kRuleTremorPhases = uint64_t(1) << 20,
    // EAx and EBx keep a memory each instead of one shared signed step.
    kRuleFineVolumeMemories = uint64_t(1) << 21,
    // The arpeggio's note of each tick comes from a 16-entry table read from the back (index
    // speed - tick), and past 16 ticks from the values stored after it; its notes are counted from
    // the slid pitch rounded to a semitone, and the table ends at the C above B-7 without
    // finetune.
    kRuleArpeggioTable = uint64_t(1) << 22,
    // A tone portamento keeps its target and its direction from the note that set them: a row
    // without a note slides back to that target, and once the target is reached from below the
    // direction turns, so that a later slide from beyond it jumps to it.
    kRuleTonePortaDirection = uint64_t(1) << 23,
    // A volume-column tone portamento Mx makes a tone-portamento row as 3xx does (the note does
    // not start but becomes the target), and beside 3xx its speed stands, 3xx's is ignored.
    kRuleVolumeColumnTonePorta = uint64_t(1) << 24,
    // 4xy sets its speed and depth on every tick, so a volume-column depth beside it does not
    // replace them (the position still moves for both).
    kRuleVibratoParamsEveryTick = uint64_t(1) << 25,
    // The tremolo's ramp turns over with the vibrato's position instead of its own, and its
    // waveform 3 is a square as the vibrato's is.
    kRuleTremoloWaveforms = uint64_t(1) << 26,
    // E3x: with glissando on, a tone portamento plays the nearest semitone of its slide.
    kRuleGlissando = uint64_t(1) << 27,
    // E5x sets the finetune (x - 8) x 16 of the note beside it only, not of the sample; without
    // a note it does nothing.
    kRuleFinetuneCommand = uint64_t(1) << 28,
    // Finetune counts in steps of 8 (its low three bits are dropped), as in a 16-step table,
    // except in modules whose tracker name says they were written by a tracker that played the
    // stored finetune at full precision (kWriterFineFinetune, player/writer_traits.h).
    kRuleFinetuneSteps = uint64_t(1) << 29,
    // The period is a 16-bit value: 1xx stops at 1, 2xx wraps at 65536, and the linear table's
    // frequency repeats every 16384 period units (a period past 13824, 2 Hz, plays high again);
    // a played period of 0 keeps the voice's pitch and there is no 100 Hz floor.
    kRulePeriodWraparound = uint64_t(1) << 30,
    // A note one below C-0 once the relative note is added starts with period 0 and so keeps
    // the pitch the voice had (none at the start of the song); one further out, or at 120
    // semitones (C-10) and above, is dropped as if the cell held no note.
    kRuleNoteRange = uint64_t(1) << 31,
    // The volume the tremolo leaves stays on the row tick and after the tremolo ends (instead
    // of going into the channel volume), until a volume command or an instrument number.
    kRuleTremoloHolds = uint64_t(1) << 32,
    // The volume column's slides (6x, 7x, Dx, Ex) act on the ticks after the row tick only, its
    // panning slides stay within 0..255, and D0 sends the panning hard left on those ticks.
    kRuleVolumeColumnSlides = uint64_t(1) << 33,
    // Lxx moves the panning envelope too when the instrument's volume envelope has its sustain
    // on (the tracker's test of the wrong envelope's flag).
    kRulePanningEnvelopePosition = uint64_t(1) << 34,
    // A panning envelope that has reached its sustain point before the release stays there: the
    // release does not move it on (one reaching the point on the release's own tick goes on).
    kRulePanningSustainHolds = uint64_t(1) << 35,
    // The panning envelope moves the panning by (value - 32) x room / 32, the product taken
    // before the division (truncated toward zero), so that the envelope's ends reach the sides
    // from any panning; the intro's rules cut the room to a multiple of 32 first.
    kRulePanningEnvelopeExact = uint64_t(1) << 36,
    // An instrument whose volume (panning) envelope is off plays with the envelope's neutral
    // value 64 (32), also when a note without instrument number has switched to it from an
    // instrument whose envelope had moved (the intro's rules keep that value).
    kRuleEnvelopeOffNeutral = uint64_t(1) << 37,

    // Voice volume in 1/256 steps (0..32768 instead of 0..128) and gains on a 256 times finer
    // scale, so that fades go on smoothly down to about -90 dBFS instead of ending in silence
    // near -48 dBFS.
    kRuleFineVoiceVolume = uint64_t(1) << 40,
    // Every voice's volume is worked out again on every tick, so that a global volume change
    // reaches every voice on the tick it is made.
    kRuleVolumeEveryTick = uint64_t(1) << 41,
    // The mixer finds the frame where a voice reaches its loop or sample end exactly, so that no
    // frame is ever played past a loop's end (the intro's rounded division may play one), and
    // mixes short forward loops from copies unrolled at the start of the song.
    kRuleExactLoopEnds = uint64_t(1) << 42,

    // ProTracker (bits 60..63).
    // A MOD's rows and ticks as ProTracker plays them (player/protracker.cpp) in place of the XM
    // sequencer: periods of the Amiga table within 113..856, the tracker's effect memories, a
    // lone instrument number swapping the sample at the playing one's loop end, hard panning.
    kRuleProTracker = uint64_t(1) << 60,
};

constexpr PlayerRules kIntroRules = 0;
// Every XM behaviour of the tracker (none of the ProTracker bits, which are for MODs).
constexpr PlayerRules kTrackerRules = ~PlayerRules(0) & ~PlayerRules(kRuleProTracker);
// ProTracker's playback with the tracker rules' finer voice volume and exact loop ends.
constexpr PlayerRules kProTrackerRules =
    kRuleProTracker | kRuleFineVoiceVolume | kRuleVolumeEveryTick | kRuleExactLoopEnds;

// True when `rule` is in force in `rules`.
constexpr bool ruleOn(PlayerRules rules, PlayerRule rule) {
    return (rules & rule) != 0;
}

} // namespace txm
