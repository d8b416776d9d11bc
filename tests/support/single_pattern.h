// The start of most small test modules: `channels` channels and one order entry playing one
// pattern of `rows` rows, returned for its cells.
#pragma once
#include <cstdint>

#include "support/xm_writer.h"

inline xmw::Pattern& singlePattern(xmw::Module& module, uint16_t channels, uint16_t rows) {
    module.channelCount = channels;
    module.orders = {0};
    xmw::Pattern& pattern = module.patterns.emplace_back();
    pattern.rowCount = rows;
    return pattern;
}
