// The fuzz targets' check: a broken expectation stops the run at once, where the fuzzer and the
// sanitizers report it with the input that caused it.
#pragma once

inline void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}
