// The sets of mixer loops this CPU runs, for tests that compare them (player/mixer.h).
#pragma once
#include <cstdint>
#include <vector>

#include "player/mixer.h"

// Widest first; the plain set, which every CPU runs, last.
inline std::vector<int32_t> runnableMixTargets() {
    std::vector<int32_t> targets;
    for (int32_t i = 0; i < txm::mixTargetCount(); ++i) {
        if (txm::mixTargetRuns(i)) {
            targets.push_back(i);
        }
    }
    return targets;
}
