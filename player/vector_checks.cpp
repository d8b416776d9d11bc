// The vector library's own checks (its debug assertions, on in sanitizer builds) report through
// hwy::Abort, which its runtime library defines. The player uses that library's headers alone,
// so that it needs no library but the C++ runtime on any target; the report is defined here: one
// line on standard error, then abort.
#include <hwy/base.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace hwy {

void Abort(const char* file, int line, const char* format, ...) {
    std::fprintf(stderr, "vector check failed at %s:%d: ", file, line);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::abort();
}

} // namespace hwy
