// The command line of every tool and of the intro: getopt_long over a table of options, the same
// words for the same mistakes, --help (the program's manual) and --version for all of them.
//
// A program describes itself once in a ProgramInfo, then reads its options one at a time:
//
//     ArgumentCursor cursor{};
//     startArguments(cursor, kProgram, argc, argv);
//     for (int32_t key; (key = nextOption(cursor)) != kArgumentsEnd;) {
//         if (key == kArgumentsExit) return cursor.exitCode; // help, version or a reported mistake
//         if (key == 'o') output = cursor.value;
//         else if (key == kOptionRate && !readInteger(cursor, 8000, 192000, &rate)) return 2;
//     }
//     // operands: argv[cursor.operandIndex .. argc - 1]
//
// Mistakes are reported on standard error as "NAME: what is wrong" followed by the usage line,
// and the program exits with 2 (cursor.exitCode).
#pragma once
#include <getopt.h>

#include <cstdint>

// One option: --name, and -letter when key is a printable character. Keys that are not
// characters start at kFirstLongOnlyKey.
struct OptionEntry {
    const char* name; // without the dashes
    int32_t key;      // what nextOption returns for it
    bool takesValue;
};

constexpr int32_t kFirstLongOnlyKey = 256;
constexpr int32_t kMaxOptions = 48;

struct ProgramInfo {
    const char* name;   // as in messages: "xmrender"
    const char* usage;  // the synopsis line shown after a mistake: "xmrender [OPTIONS] FILE.xm..."
    const char* manual; // the whole text --help prints
    const OptionEntry* options;
    int32_t optionCount;
    const OptionEntry* sharedOptions = nullptr; // a second table, shared with other programs
    int32_t sharedOptionCount = 0;
};

constexpr int32_t kArgumentsEnd = -1;  // every option read; operands from operandIndex on
constexpr int32_t kArgumentsExit = -2; // help or version printed, or a mistake reported: exit with exitCode

struct ArgumentCursor {
    const ProgramInfo* program = nullptr;
    int argc = 0;
    char** argv = nullptr;
    const char* value = nullptr;    // the value of the option just read (null when it takes none)
    const char* spelling = nullptr; // the option as typed ("--rate", "-o"), for messages
    int32_t exitCode = 0;
    int32_t operandIndex = 0;
    char spelled[64] = {};
    option longOptions[kMaxOptions + 3] = {};
    char shortOptions[2 * kMaxOptions + 8] = {};
};

void startArguments(ArgumentCursor& cursor, const ProgramInfo& program, int argc, char** argv);

// The key of the next option, kArgumentsEnd, or kArgumentsExit.
int32_t nextOption(ArgumentCursor& cursor);

// Reports "NAME: message" and the usage line on standard error; exitCode becomes 2. Returns
// kArgumentsExit so that a caller can return it at once.
int32_t argumentError(ArgumentCursor& cursor, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Value readers for the option just read. Each reports a bad value (naming the option, what it
// takes and what it got) and returns false.
bool readInteger(ArgumentCursor& cursor, int64_t lowest, int64_t highest, int64_t* result);
bool readNumber(ArgumentCursor& cursor, double lowest, double highest, double* result);
// Seconds as "90", "12.5", "1:30" or "1:02:03.5"; 0..highest.
bool readTime(ArgumentCursor& cursor, double highest, double* seconds);
// One of the words in choices (count of them); result is its index.
bool readChoice(ArgumentCursor& cursor, const char* const* choices, int32_t count, int32_t* result);
// Channel numbers from 1 as "1,3,5-8"; bit n - 1 of the mask for channel n, 1..64.
bool readChannelList(ArgumentCursor& cursor, uint64_t* mask);

// A tool's main: reads the command line into fresh Options with parse (kArgumentsEnd when every
// option was read, otherwise the exit code), then runs the tool on them.
template <typename Options>
int runProgram(int argc, char** argv, int32_t (*parse)(int, char**, Options*), int (*run)(Options&)) {
    Options options{};
    const int32_t parsed = parse(argc, argv, &options);
    return parsed != kArgumentsEnd ? parsed : run(options);
}

// Makes the directory dir unless it exists; false after "NAME: DIR: reason" on standard error.
bool makeDirectory(const char* program, const char* dir);

// Parses a time as readTime does, with no reporting: false when it is not one.
bool parseTime(const char* text, double* seconds);

// Writes out what standard output holds; false after "NAME: standard output: reason" on
// standard error when that or an earlier write failed (a full disk, /dev/full, a closed pipe).
bool finishStandardOutput(const char* program);

// "NAME VERSION" for --version.
const char* programVersion();
