// Words shared between the thread that owns a player and its output thread (or an audio
// callback): single aligned 32-bit loads and stores, never torn, with the ordering asked for.
// No lock is involved; a plain int32_t or uint32_t field is the shared word.
#pragma once
#include <cstdint>

namespace txm {

template <typename Word> Word loadShared(const Word& word, int order = __ATOMIC_RELAXED) {
    static_assert(sizeof(Word) == 4, "shared words are 32-bit");
    return __atomic_load_n(&word, order);
}

template <typename Word> void storeShared(Word& word, Word value, int order = __ATOMIC_RELAXED) {
    static_assert(sizeof(Word) == 4, "shared words are 32-bit");
    __atomic_store_n(&word, value, order);
}

} // namespace txm
