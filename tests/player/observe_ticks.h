// What a test reads from the process-wide player tick by tick, once a song is loaded into it.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/process_player.h"
#include "player/sequencer.h"

// What `observe` reads after each of the first `ticks` ticks of the loaded song; nothing, and a
// failed expectation, when `loaded` says the load failed.
template <typename Observe> std::vector<int32_t> observeEachTick(bool loaded, size_t ticks, Observe observe) {
    EXPECT_TRUE(loaded);
    std::vector<int32_t> seen;
    for (size_t i = 0; i < ticks && loaded; ++i) {
        txm::sequencerTick(txm::player);
        seen.push_back(observe());
    }
    return seen;
}
