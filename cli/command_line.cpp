/*
 * Builds getopt_long's tables from a program's option entries, hands out one key per call and
 * checks the values that come with them. startArguments must run first, as it fills the
 * ArgumentCursor that nextOption and the readers share. nextOption leaves the option's value and
 * typed name in the cursor, and a reader has to be called before the next nextOption replaces
 * them. Bad options and values go through argumentError, which sets the exit code. getopt keeps
 * its own state in globals, so only one cursor can be in progress at a time.
 */
#include "cli/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#ifndef TORVAN_VERSION
#define TORVAN_VERSION "0"
#endif

namespace {

constexpr int32_t kHelpKey = 'h';
constexpr int32_t kVersionKey = kFirstLongOnlyKey - 1; // below every program's own long-only keys

// Keys 33..126 get a one-letter form; keys from kFirstLongOnlyKey up fall outside and are
// reachable by their long name alone.
bool isShortKey(int32_t key) {
    return key > ' ' && key < 127;
}

void printUsageLine(const ProgramInfo& program) {
    std::fprintf(stderr, "usage: %s (--help for more)\n", program.usage);
}

// strtod that accepts only a whole finite number.
bool wholeNumber(const char* text, double* value) {
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    const double parsed = std::strtod(text, &end);
    // An empty text leaves end at text, and trailing characters leave *end non-zero. strtod also
    // takes "inf" and "nan" without an error, hence isfinite.
    if (errno != 0 || end == text || *end != 0 || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

bool wholeInteger(const char* text, int64_t* value) {
    char* end = nullptr;
    errno = 0;
    // Base 10 is fixed: "010" is ten, and "0x10" stops at the x and is refused.
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != 0) {
        return false;
    }
    *value = parsed;
    return true;
}

} // namespace

bool finishStandardOutput(const char* program) {
    // ferror catches an earlier failed write even when this last flush succeeds. errno may be 0 by
    // then, so the message falls back to EIO.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return true;
    }
    std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(errno != 0 ? errno : EIO));
    return false;
}

const char* programVersion() {
    return TORVAN_VERSION;
}

// The cursor keeps pointers to program and argv, so both must outlive it.
void startArguments(ArgumentCursor& cursor, const ProgramInfo& program, int argc, char** argv) {
    cursor = ArgumentCursor{};
    cursor.program = &program;
    cursor.argc = argc;
    cursor.argv = argv;
    // Leading ':' makes a missing value its own answer; '+' would stop at the first operand, so
    // it is left out: options may follow the files.
    int32_t shortLength = 0;
    cursor.shortOptions[shortLength++] = ':';
    cursor.shortOptions[shortLength++] = 'h';
    int32_t count = 0;
    // The program's own entries come first, then the shared ones. Stopping at kMaxOptions leaves
    // the three spare slots of longOptions for help, version and the closing zero entry.
    for (int32_t i = 0; i < program.optionCount + program.sharedOptionCount && count < kMaxOptions; ++i) {
        const OptionEntry& entry =
            i < program.optionCount ? program.options[i] : program.sharedOptions[i - program.optionCount];
        cursor.longOptions[count++] =
            option{entry.name, entry.takesValue ? required_argument : no_argument, nullptr, entry.key};
        if (isShortKey(entry.key)) {
            cursor.shortOptions[shortLength++] = char(entry.key);
            if (entry.takesValue) {
                cursor.shortOptions[shortLength++] = ':';
            }
        }
    }
    cursor.longOptions[count++] = option{"help", no_argument, nullptr, kHelpKey};
    cursor.longOptions[count++] = option{"version", no_argument, nullptr, kVersionKey};
    cursor.longOptions[count] = option{nullptr, 0, nullptr, 0};
    cursor.shortOptions[shortLength] = 0;
    optind = 0; // a full restart of getopt's own state
    opterr = 0; // the messages are ours
}

int32_t nextOption(ArgumentCursor& cursor) {
    const ProgramInfo& program = *cursor.program;
    // getopt_long moves operands behind the options in argv as it goes, which is why all operands
    // follow optind at the end.
    const int key = getopt_long(cursor.argc, cursor.argv, cursor.shortOptions, cursor.longOptions, nullptr);
    cursor.value = optarg;
    if (key == -1) {
        cursor.operandIndex = optind;
        return kArgumentsEnd;
    }
    // The word the option was typed in: the one before its value when that came separately.
    const char* word = optind >= 1 && optind <= cursor.argc ? cursor.argv[optind - 1] : "";
    // For "-o out" the last word read is the value itself, so the option is one word further back.
    // For "--rate=8000" optarg points inside the word, the pointers differ and the word stays.
    if (optarg != nullptr && optarg == word && optind >= 2) {
        word = cursor.argv[optind - 2];
    }
    const bool typedLong = std::strncmp(word, "--", 2) == 0;
    if (key == kHelpKey) {
        std::fputs(program.manual, stdout);
        cursor.exitCode = finishStandardOutput(program.name) ? 0 : 1;
        return kArgumentsExit;
    }
    if (key == kVersionKey) {
        std::printf("%s %s\n", program.name, programVersion());
        cursor.exitCode = finishStandardOutput(program.name) ? 0 : 1;
        return kArgumentsExit;
    }
    // Long options are named without a "=value"; short ones by their letter.
    const char* equals = typedLong ? std::strchr(word, '=') : nullptr;
    if (typedLong) {
        std::snprintf(cursor.spelled, sizeof cursor.spelled, "%.*s",
                      equals ? int(equals - word) : int(std::strlen(word)), word);
    } else {
        // For ':' and '?' the key is only a verdict; getopt leaves the offending letter in optopt.
        std::snprintf(cursor.spelled, sizeof cursor.spelled, "-%c",
                      char(key == ':' || key == '?' ? optopt : key));
    }
    cursor.spelling = cursor.spelled;
    if (key == ':') {
        return argumentError(cursor, "option %s needs a value", cursor.spelling);
    }
    if (key == '?') {
        // getopt_long sets optopt to the option's key when a known long option got an unwanted
        // "=value", and to 0 when the name is unknown.
        if (typedLong && optopt != 0) {
            return argumentError(cursor, "option %s takes no value", cursor.spelling);
        }
        return argumentError(cursor, "unknown option %s", cursor.spelling);
    }
    return key;
}

int32_t argumentError(ArgumentCursor& cursor, const char* format, ...) {
    std::fprintf(stderr, "%s: ", cursor.program->name);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    printUsageLine(*cursor.program);
    cursor.exitCode = 2;
    return kArgumentsExit;
}

// Both bounds are allowed. The result is written only on success, so a default already in it
// survives a bad value.
bool readInteger(ArgumentCursor& cursor, int64_t lowest, int64_t highest, int64_t* result) {
    int64_t value = 0;
    if (!wholeInteger(cursor.value, &value) || value < lowest || value > highest) {
        argumentError(cursor, "%s takes a whole number %lld..%lld, not '%s'", cursor.spelling,
                      static_cast<long long>(lowest), static_cast<long long>(highest), cursor.value);
        return false;
    }
    *result = value;
    return true;
}

bool readNumber(ArgumentCursor& cursor, double lowest, double highest, double* result) {
    double value = 0.0;
    // A NaN would pass both range comparisons; wholeNumber has to refuse it first.
    if (!wholeNumber(cursor.value, &value) || value < lowest || value > highest) {
        argumentError(cursor, "%s takes a number %.10g..%.10g, not '%s'", cursor.spelling, lowest, highest,
                      cursor.value);
        return false;
    }
    *result = value;
    return true;
}

// Each group multiplies the total so far by 60: "1:02:03.5" gives 1, then 62, then 62 * 60 + 3.5 =
// 3723.5.
bool parseTime(const char* text, double* seconds) {
    // Up to two "N:" groups of whole numbers, then seconds that may have a fraction.
    double total = 0.0;
    const char* part = text;
    for (int32_t groups = 0; const char* colon = std::strchr(part, ':'); ++groups) {
        // Refuses a third colon and an empty group, as in ":30".
        if (groups == 2 || colon == part) {
            return false;
        }
        int64_t whole = 0;
        for (const char* digit = part; digit < colon; ++digit) {
            // Testing whole before it grows keeps it at 10000009 or less, however many digits
            // follow.
            if (*digit < '0' || *digit > '9' || whole > 1000000) {
                return false;
            }
            whole = whole * 10 + (*digit - '0');
        }
        total = total * 60.0 + double(whole);
        part = colon + 1;
    }
    double last = 0.0;
    // Signs are refused here because strtod would accept "+5" and "-0". Seconds must stay below 60
    // only after a colon, so a plain "90" is fine.
    if (*part == '-' || *part == '+' || !wholeNumber(part, &last) || last < 0.0 ||
        (part != text && last >= 60.0)) {
        return false;
    }
    *seconds = total * 60.0 + last;
    return true;
}

bool readTime(ArgumentCursor& cursor, double highest, double* seconds) {
    double value = 0.0;
    if (!parseTime(cursor.value, &value) || value > highest) {
        argumentError(cursor, "%s takes a time in seconds or MM:SS, not '%s'", cursor.spelling, cursor.value);
        return false;
    }
    *seconds = value;
    return true;
}

bool readChoice(ArgumentCursor& cursor, const char* const* choices, int32_t count, int32_t* result) {
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(cursor.value, choices[i]) == 0) {
            *result = i;
            return true;
        }
    }
    char words[256] = {};
    int32_t used = 0;
    // snprintf returns the length it wanted, so used can pass the end of words; the loop test then
    // stops before the remaining size would wrap around.
    for (int32_t i = 0; i < count && used < int32_t(sizeof words); ++i) {
        used += std::snprintf(words + used, sizeof words - size_t(used), "%s%s",
                              i == 0           ? ""
                              : i + 1 == count ? " or "
                                               : ", ",
                              choices[i]);
    }
    argumentError(cursor, "%s takes %s, not '%s'", cursor.spelling, words, cursor.value);
    return false;
}

// "1,3,5-8" sets bits 0, 2 and 4 to 7, a mask of 0xF5. The mask is written only when the whole
// list is good.
bool readChannelList(ArgumentCursor& cursor, uint64_t* mask) {
    uint64_t channels = 0;
    const char* cursorText = cursor.value;
    bool good = *cursorText != 0;
    while (good && *cursorText != 0) {
        char* end = nullptr;
        const long first = std::strtol(cursorText, &end, 10);
        long last = first;
        // strtol would skip blanks and take a sign, so the first character must be a digit.
        good = end != cursorText && *cursorText >= '0' && *cursorText <= '9';
        if (good && *end == '-') {
            const char* second = end + 1;
            last = std::strtol(second, &end, 10);
            good = end != second && *second >= '0' && *second <= '9';
        }
        // The 1..64 limit keeps the shift below within 0..63, and a reversed range such as "8-5"
        // is refused.
        good = good && first >= 1 && last <= 64 && first <= last && (*end == ',' || *end == 0);
        for (long channel = first; good && channel <= last; ++channel) {
            channels |= uint64_t(1) << (channel - 1);
        }
        cursorText = *end == ',' ? end + 1 : end;
        // A comma with nothing after it would otherwise end the loop as a good list.
        good = good && !(*end == ',' && *cursorText == 0);
    }
    if (!good) {
        argumentError(cursor, "%s takes channel numbers 1..64 such as 1,3,5-8, not '%s'", cursor.spelling,
                      cursor.value);
        return false;
    }
    *mask = channels;
    return true;
}

bool makeDirectory(const char* program, const char* dir) {
    struct stat info {};
    // stat follows symbolic links, so a link to a directory counts as one.
    if (stat(dir, &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            std::fprintf(stderr, "%s: %s: not a directory\n", program, dir);
            return false;
        }
        return true;
    }
    // Creates the last path component only; a missing parent is reported as an error. The umask
    // narrows the 0777.
    if (mkdir(dir, 0777) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", program, dir, std::strerror(errno));
        return false;
    }
    return true;
}
