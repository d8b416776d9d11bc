// The pieces the command-line tools share: the argument parser's answers to typical command
// lines, the status line at the widths terminals have, and the WAV writer's header.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "tools/common/module_tools.h"
#include "tools/common/status_line.h"
#include "tools/common/wav_writer.h"

namespace {

// Options without a letter take keys from kFirstLongOnlyKey upwards, one apart, so the loop in
// parse() can tell them from 'o' and from each other.
constexpr int32_t kKeyRate = kFirstLongOnlyKey;
constexpr int32_t kKeyLoop = kFirstLongOnlyKey + 1;
// The last field says whether the option takes a value. It decides both mistakes tested below:
// --rate with nothing after it, and --loop=3.
constexpr OptionEntry kOptions[] = {
    {"output", 'o', true}, {"rate", kKeyRate, true}, {"loop", kKeyLoop, false}};
// The 3 is the number of entries in kOptions and has to change with the table.
constexpr ProgramInfo kProgram{"tool", "tool [OPTIONS] FILE", "MANUAL\n", kOptions, 3};

// Runs the parser over a command line and tells what it saw, one word per option or mistake,
// and the first line written to standard error.
struct ParseResult {
    // Each option or operand adds one word ending in a space, so the expected strings end in a
    // space too.
    std::string seen;
    std::string error;
    int32_t exitCode = 0;
};

// The words are taken by value because the parser gets writable char pointers into them, as main()
// would.
ParseResult parse(std::vector<std::string> words) {
    // The program name goes in before any pointer is taken: inserting moves the strings, and
    // pointers to their text would no longer hold.
    words.insert(words.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // The list ends in a null pointer as a real argv does. It is not an argument, hence the size()
    // - 1 wherever the count is needed.
    argv.push_back(nullptr);
    ParseResult result{};
    char* errorText = nullptr;
    size_t errorSize = 0;
    FILE* errors = open_memstream(&errorText, &errorSize);
    FILE* savedStderr = stderr;
    // The parser's messages go to memory from here on. Nothing between this line and the restoring
    // one may return, or later tests would print into a closed-off buffer.
    stderr = errors;
    ArgumentCursor cursor{};
    startArguments(cursor, kProgram, int(argv.size() - 1), argv.data());
    // nextOption gives one key a turn. kArgumentsExit means that the parser itself has ended the
    // run, which is recorded as "exit ".
    for (int32_t key = nextOption(cursor); key != kArgumentsEnd; key = nextOption(cursor)) {
        if (key == kArgumentsExit) {
            result.seen += "exit ";
            break;
        }
        int64_t rate = 0;
        if (key == 'o') {
            // A refused rate adds no word: readInteger sets the cursor's exit code, and the check
            // at the end of the turn leaves the loop. That is why "--rate 5" expects an empty
            // string where "--rate" alone expects "exit ".
            result.seen += "o=" + std::string(cursor.value) + " ";
        } else if (key == kKeyRate && readInteger(cursor, 8000, 192000, &rate)) {
            result.seen += "rate=" + std::to_string(rate) + " ";
        } else if (key == kKeyLoop) {
            result.seen += "loop ";
        }
        if (cursor.exitCode != 0) {
            break;
        }
    }
    // Operands are read from argv after the options are done. For "a.xm -o out.wav" this must give
    // a.xm alone, so the test also holds the parser to moving operands behind the options.
    for (int i = cursor.operandIndex; cursor.exitCode == 0 && i < int(argv.size() - 1); ++i) {
        result.seen += std::string("[") + argv[size_t(i)] + "] ";
    }
    stderr = savedStderr;
    // The text and size of a memory stream are sure to be up to date only after a flush or close,
    // so this comes before they are read. By then stderr is back on the real stream.
    std::fclose(errors);
    result.error = std::string(errorText, errorSize);
    // With no newline, find gives npos and substr keeps the whole text, so a line without mistakes
    // leaves an empty error.
    result.error = result.error.substr(0, result.error.find('\n'));
    std::free(errorText);
    result.exitCode = cursor.exitCode;
    return result;
}

// Covers values given as the next word, joined to the letter or after "=", and "--", after which
// "-odd.xm" is an operand. Mistakes have to give exit code 2 and name the option as it was typed.
TEST(CommandLine, TypicalLinesAndMistakes) {
    struct Case {
        std::vector<std::string> words;
        const char* seen;
        const char* error;
        int32_t exitCode;
    };
    static const Case kCases[] = {
        {{"a.xm", "-o", "out.wav"}, "o=out.wav [a.xm] ", "", 0},
        {{"-oout.wav", "--rate=48000", "a.xm", "b.xm"}, "o=out.wav rate=48000 [a.xm] [b.xm] ", "", 0},
        {{"--loop", "--", "-odd.xm"}, "loop [-odd.xm] ", "", 0},
        {{"a.xm", "-o"}, "exit ", "tool: option -o needs a value", 2},
        {{"--rate"}, "exit ", "tool: option --rate needs a value", 2},
        {{"--rate", "5"}, "", "tool: --rate takes a whole number 8000..192000, not '5'", 2},
        {{"--rate=fast"}, "", "tool: --rate takes a whole number 8000..192000, not 'fast'", 2},
        {{"--bogus", "a.xm"}, "exit ", "tool: unknown option --bogus", 2},
        {{"-x"}, "exit ", "tool: unknown option -x", 2},
        {{"--loop=3"}, "exit ", "tool: option --loop takes no value", 2},
    };
    for (const Case& c : kCases) {
        const ParseResult result = parse(c.words);
        const std::string line = c.words.empty() ? "" : c.words[0];
        EXPECT_EQ(result.seen, c.seen) << "for a line starting " << line;
        EXPECT_EQ(result.error, c.error) << "for a line starting " << line;
        EXPECT_EQ(result.exitCode, c.exitCode) << "for a line starting " << line;
    }
}

TEST(CommandLine, TimesAndChannelLists) {
    static const struct {
        const char* text;
        double seconds; // < 0: refused
    } kTimes[] = {{"90", 90.0}, {"12.5", 12.5}, {"1:30", 90.0},    {"1:02:03.5", 3723.5}, {"1:75", -1.0},
                  {"-3", -1.0}, {":30", -1.0},  {"1:2:3:4", -1.0}, {"abc", -1.0},         {"", -1.0}};
    // Fields count in sixties: 1:02:03.5 is 3600 + 120 + 3.5 = 3723.5 seconds. A lone number may
    // pass 59, as 90 does, but the 75 in 1:75 may not.
    for (const auto& time : kTimes) {
        double seconds = -1.0;
        const bool parsed = parseTime(time.text, &seconds);
        EXPECT_EQ(parsed, time.seconds >= 0.0) << time.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(seconds, time.seconds) << time.text;
        }
    }
    char list[64];
    // Bit 0 is channel 1. 0x24F has bits 0 to 3, 6 and 9 set, so a run is joined as 1-4 and the
    // single channels follow as 7 and 10.
    formatChannelList(0x0000024Fu, list, sizeof list);
    EXPECT_STREQ(list, "1-4,7,10");
    // The shift binds before the |, giving bits 62, 63 and 0. This checks a run that ends at the
    // top bit of the mask, where there is no clear bit after it to close it.
    formatChannelList(uint64_t(3) << 62 | 1, list, sizeof list);
    EXPECT_STREQ(list, "1,63-64");
}

namespace {

// A status line at a narrower terminal width and what it must read there.
struct NarrowerLine {
    int32_t columns;
    const char* line;
};

// Taking the array by reference lets the compiler supply N, so a table can grow without a count to
// keep in step.
template <size_t N> void expectNarrowerLines(const StatusFields& fields, const NarrowerLine (&cases)[N]) {
    char line[256];
    for (const NarrowerLine& narrower : cases) {
        formatStatusLine(fields, narrower.columns, line, sizeof line);
        EXPECT_STREQ(line, narrower.line) << narrower.columns << " columns";
    }
}

} // namespace

// The whole line is 78 characters and fits 80 columns. As the width shrinks, the meter goes first,
// then the speed, the row, and the order with the volume; after that the name is cut. The
// 30-column lines are 29 characters long, leaving the last column free.
TEST(StatusLine, FitsTheTerminalDroppingTheLeastUsefulFirst) {
    StatusFields fields{};
    fields.name = "Twenty characters ok";
    // Times are rounded to tenths: 93.66 s reads 01:33.7 and 97.92 s reads 01:37.9.
    fields.seconds = 93.66;
    fields.lengthSeconds = 97.92;
    fields.order = 12;
    fields.row = 32;
    fields.speed = 6;
    fields.bpm = 125;
    fields.left = 1.0f;
    // The meter is not linear: a level of 0.25 still lights three of the four marks.
    fields.right = 0.25f;
    fields.volume = 48;
    char line[256];
    formatStatusLine(fields, 80, line, sizeof line);
    EXPECT_STREQ(line, "Twenty characters ok 01:33.7/01:37.9 ord 12 row 32 6/125bpm [####|### ] vol 48");
    static const NarrowerLine kNarrower[] = {
        {70, "Twenty characters ok 01:33.7/01:37.9 ord 12 row 32 6/125bpm vol 48"},
        {60, "Twenty characters ok 01:33.7/01:37.9 ord 12 row 32 vol 48"},
        {52, "Twenty characters ok 01:33.7/01:37.9 ord 12 vol 48"},
        {40, "Twenty characters ok 01:33.7/01:37.9"},
        {30, "Twenty charac 01:33.7/01:37.9"},
    };
    expectNarrowerLines(fields, kNarrower);
    // Paused, with muted channels: the state stays while the meter and the speed go.
    fields.paused = true;
    // Bits 0 and 2, shown as channels 1 and 3. With PAUSED and the mute list the full line would
    // take 94 characters; dropping the meter leaves 82, still too many for 80 columns, and
    // dropping the speed leaves 73.
    fields.muted = 0x5;
    formatStatusLine(fields, 80, line, sizeof line);
    EXPECT_STREQ(line, "Twenty characters ok 01:33.7/01:37.9 PAUSED ord 12 row 32 vol 48 mute 1,3");
    // PAUSED stays on the narrowest line, ahead of the muted channels, which go before the name
    // is cut.
    static const NarrowerLine kPaused[] = {
        {56, "Twenty characters ok 01:33.7/01:37.9 PAUSED mute 1,3"},
        {50, "Twenty characters ok 01:33.7/01:37.9 PAUSED"},
        {30, "Twenty 01:33.7/01:37.9 PAUSED"},
    };
    expectNarrowerLines(fields, kPaused);
    // Late blocks and the subsong are told with the state.
    fields.subsong = 2;
    fields.subsongs = 3;
    fields.underruns = 4;
    // With every field present the line is 110 characters, so 120 columns show the full order of
    // the fields with nothing dropped.
    formatStatusLine(fields, 120, line, sizeof line);
    EXPECT_STREQ(
        line,
        "Twenty characters ok 01:33.7/01:37.9 PAUSED song 2/3 ord 12 row 32 6/125bpm [####|### ] vol 48 "
        "mute 1,3 late 4");
}

// A new empty file under /tmp (its name goes to path) opened by writer in that format.
void openScratchWav(WavWriter& writer, char (&path)[23], SampleFormat format, uint32_t sampleRate) {
    // The name is 22 characters and its terminator, exactly the 23 of the parameter's type; a
    // longer name needs both changed. mkstemp replaces the six X in place.
    std::strcpy(path, "/tmp/torvan-wav-XXXXXX");
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is wanted, since openWav opens the file by path.
    close(fd);
    char reason[128] = {};
    ASSERT_TRUE(openWav(writer, path, format, sampleRate, false, reason, sizeof reason)) << reason;
}

TEST(WavWriter, HeaderSizesInAFileAndUnknownInAPipeOrAnAppendingFile) {
    char path[23];
    WavWriter writer{};
    // A failed ASSERT inside the helper returns from the helper alone. This wrapper makes it end
    // the test as well, before an unopened writer is used.
    ASSERT_NO_FATAL_FAILURE(openScratchWav(writer, path, kSamplePcm24, 48000));
    char reason[128] = {};
    // Three stereo frames. 1.5 and -1.5 lie beyond full scale and have to be clipped, and
    // 1/8388608 is 2^-23, the smallest step of a 24-bit sample.
    const float frames[6] = {0.5f, -0.5f, 1.5f, -1.5f, 0.0f, 1.0f / 8388608.0f};
    ASSERT_TRUE(writeWavFloat(writer, frames, 3));
    ASSERT_TRUE(closeWav(writer, reason, sizeof reason)) << reason;
    uint8_t bytes[64] = {};
    FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    const size_t size = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    // A 44-byte header, then 6 samples of 3 bytes. The buffer is 64 bytes, so extra bytes in the
    // file would show in the size.
    ASSERT_EQ(size, 44u + 18u);
    // Reads a little-endian 32-bit field. It refers to bytes rather than copying it, so the later
    // calls see whatever was read last.
    auto word = [&](size_t at) {
        return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    EXPECT_EQ(word(4), 36u + 18u);    // RIFF size
    EXPECT_EQ(word(24), 48000u);      // rate
    EXPECT_EQ(word(28), 48000u * 6u); // bytes a second
    EXPECT_EQ(bytes[34], 24);         // bits a sample
    EXPECT_EQ(word(40), 18u);         // data size
    // Low byte first: 0.5 is 0x400000, -0.5 is 0xC00000, the clipped pair are 0x7FFFFF and
    // 0x800000, then come zero and 1.
    const uint8_t expected[18] = {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F,
                                  0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(bytes + 44, expected, sizeof expected), 0) << "half, clipped and the least step";

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Keeps the real standard output, which is put back after the pipe part and again after the
    // appending part.
    const int savedStdout = dup(STDOUT_FILENO);
    dup2(pipeEnds[1], STDOUT_FILENO);
    ASSERT_TRUE(openWav(writer, "-", kSamplePcm16, 44100, false, reason, sizeof reason));
    ASSERT_TRUE(closeWav(writer, reason, sizeof reason));
    dup2(savedStdout, STDOUT_FILENO);
    // The write ends are closed before reading, so a missing header would give a short read
    // instead of a wait. A header alone is small enough to sit in the pipe with nobody reading
    // yet.
    close(pipeEnds[1]);
    ASSERT_EQ(read(pipeEnds[0], bytes, sizeof bytes), 44);
    close(pipeEnds[0]);
    EXPECT_EQ(word(4), 0xFFFFFFFFu) << "a stream's RIFF size is unknown";
    EXPECT_EQ(word(40), 0xFFFFFFFFu) << "a stream's data size is unknown";

    // Standard output appending to a file (>>): written as a stream, the header left where it is.
    const int appending = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    ASSERT_GE(appending, 0);
    dup2(appending, STDOUT_FILENO);
    close(appending);
    ASSERT_TRUE(openWav(writer, "-", kSamplePcm24, 48000, false, reason, sizeof reason));
    ASSERT_TRUE(writeWavFloat(writer, frames, 3));
    ASSERT_TRUE(closeWav(writer, reason, sizeof reason));
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    // On a file opened with O_APPEND every write lands at the end, whatever the position. Sizes
    // filled in at closing would therefore add bytes after the samples, and the count would no
    // longer be 62.
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 44u + 18u);
    std::fclose(file);
    unlink(path);
    EXPECT_EQ(word(40), 0xFFFFFFFFu) << "an appending file's data size is unknown";
    EXPECT_EQ(std::memcmp(bytes + 44, expected, sizeof expected), 0);
}

// Megabytes written in pieces of every size, straight into the buffer and converted from
// floats: the file holds every byte in order however the writes were cut.
TEST(WavWriter, PiecesOfAnySizeArriveInOrder) {
    char path[23];
    WavWriter writer{};
    ASSERT_NO_FATAL_FAILURE(openScratchWav(writer, path, kSamplePcm16, 44100));
    char reason[128] = {};
    std::vector<int16_t> want;
    std::vector<float> floats;
    uint32_t frames = 1;
    // Runs until three buffers' worth of samples are written, so pieces meet the end of the
    // writer's buffer at differing places.
    for (int piece = 0; want.size() < 3 * kWavBufferBytes / sizeof(int16_t); ++piece) {
        frames = (frames * 7919 + 13) % 40000 + 1; // 1..40000 frames, no two pieces alike
        if (piece % 3 == 2) {
            floats.resize(2 * frames);
            for (uint32_t i = 0; i < 2 * frames; ++i) {
                // want grows inside this loop, so the value climbs by 38 a sample here and by 7 in
                // the direct branch. Both wrap at 16 bits, and the changing start makes a lost or
                // swapped piece show up.
                const auto value = int16_t(want.size() * 31 + i * 7);
                // A 16-bit value fits a float exactly. The comparison at the end needs
                // writeWavFloat to bring it back to the same integer.
                floats[i] = float(value) / kPcm16Scale;
                want.push_back(value);
            }
            ASSERT_TRUE(writeWavFloat(writer, floats.data(), frames));
            continue;
        }
        // The direct way takes two calls: wavSpace hands out room for the frames, and commitWav
        // counts them as written once they are filled in.
        auto* space = static_cast<int16_t*>(wavSpace(writer, frames));
        for (uint32_t i = 0; i < 2 * frames; ++i) {
            space[i] = int16_t(want.size() * 31 + i * 7);
        }
        // Copied before the commit, so the expected data does not depend on what the writer does
        // with its buffer afterwards.
        want.insert(want.end(), space, space + 2 * frames);
        ASSERT_TRUE(commitWav(writer, frames));
    }
    ASSERT_TRUE(closeWav(writer, reason, sizeof reason)) << reason;
    struct stat info {};
    ASSERT_EQ(stat(path, &info), 0);
    EXPECT_EQ(uint64_t(info.st_size), 44 + want.size() * sizeof(int16_t));
    // st_blocks counts units of 512 bytes. The 256 KiB on top leaves room for the file system's
    // own rounding.
    EXPECT_LE(uint64_t(info.st_blocks) * 512, uint64_t(info.st_size) + (256 << 10))
        << "the blocks reserved ahead of the writes are given back";
    // One element more than expected, so a file that is too long gives a larger count instead of
    // passing.
    std::vector<int16_t> got(want.size() + 1);
    FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 44, SEEK_SET);
    const size_t count = std::fread(got.data(), sizeof(int16_t), got.size(), file);
    std::fclose(file);
    unlink(path);
    ASSERT_EQ(count, want.size());
    got.resize(count);
    EXPECT_TRUE(got == want);
}

} // namespace

#if !defined(__SANITIZE_ADDRESS__)
// (The address sanitizer's allocator reports a request it cannot meet itself and ends the test.)

// A failed allocation in a tool says so in one line, naming the tool and what it was for.
TEST(ToolMemory, FailedAllocationsSayOutOfMemory) {
    char* errorText = nullptr;
    size_t errorSize = 0;
    FILE* errors = open_memstream(&errorText, &errorSize);
    FILE* savedStderr = stderr;
    stderr = errors;
    // Half the range of size_t is more than an address space can hold, so this request fails at
    // once without using up memory.
    void* refused = allocateOrReport("xmrender", "out.wav", ~size_t(0) / 2);
    void* granted = allocateOrReport("xmrender", "out.wav", 64);
    stderr = savedStderr;
    std::fclose(errors);
    EXPECT_EQ(refused, nullptr);
    EXPECT_NE(granted, nullptr);
    std::free(granted);
    // The exact match also shows that the granted request printed nothing.
    EXPECT_STREQ(errorText, "xmrender: out.wav: out of memory\n");
    std::free(errorText);
}

// EXPECT_EXIT runs the block in a child process, so neither the handler set there nor the exit
// reaches the other tests. Half of max_size() stays under the string's own limit, so resize gets
// as far as the allocator instead of throwing length_error.
TEST(ToolMemoryDeathTest, RuntimeAllocationsEndTheProgramWithOneLine) {
    EXPECT_EXIT(
        {
            endWhenOutOfMemory("xmrender");
            std::string huge;
            huge.resize(huge.max_size() / 2);
        },
        testing::ExitedWithCode(1), "^xmrender: out of memory\n$");
}
#endif

// The song options of xmplay and xmrender: what --stereo, --gain and --interpolation read and
// pass on to the player's settings, and the values they refuse.
TEST(SongOptions, StereoGainAndInterpolationAreReadAndPassedOn) {
    // The program has no options of its own, hence the null table and 0; the shared song options
    // come in through the last two fields.
    constexpr ProgramInfo kSongProgram{"tool", "tool FILE",  "MANUAL\n",      nullptr,
                                       0,      kSongOptions, kSongOptionCount};
    // Parses the words into options and returns the exit code, 0 when every option was taken.
    // Messages are thrown away, as this test looks at values and codes.
    auto read = [&](std::vector<std::string> words, SongOptions& options) {
        words.insert(words.begin(), "tool");
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        FILE* savedStderr = stderr;
        stderr = std::fopen("/dev/null", "w");
        ArgumentCursor cursor{};
        startArguments(cursor, kSongProgram, int(argv.size() - 1), argv.data());
        int32_t exitCode = 0;
        for (int32_t key = nextOption(cursor); key != kArgumentsEnd; key = nextOption(cursor)) {
            // A negative answer from readSongOption is a refused value, and the code to return is
            // then already in the cursor.
            if (key == kArgumentsExit || readSongOption(cursor, key, &options) < 0) {
                exitCode = cursor.exitCode;
                break;
            }
        }
        std::fclose(stderr);
        stderr = savedStderr;
        return exitCode;
    };
    SongOptions defaults{};
    EXPECT_EQ(read({"song.xm"}, defaults), 0);
    EXPECT_EQ(defaults.stereo, 100);
    EXPECT_EQ(defaults.gainDb, 0.0);
    EXPECT_EQ(songSettings(defaults, 0).interpolation, TXM_INTERPOLATION_LINEAR);

    static const struct {
        const char* word;
        int32_t mode;
    } kModes[] = {{"nearest", TXM_INTERPOLATION_NEAREST},
                  {"linear", TXM_INTERPOLATION_LINEAR},
                  {"cubic", TXM_INTERPOLATION_CUBIC},
                  {"sinc", TXM_INTERPOLATION_SINC}};
    for (const auto& m : kModes) {
        SongOptions options{};
        // The word after --gain is its value even though -6.5 starts with a dash.
        EXPECT_EQ(read({"--interpolation", m.word, "--stereo", "40", "--gain", "-6.5"}, options), 0)
            << m.word;
        EXPECT_EQ(songSettings(options, 0).interpolation, m.mode) << m.word;
        EXPECT_STREQ(interpolationName(m.mode), m.word);
        EXPECT_EQ(options.stereo, 40);
        EXPECT_EQ(options.gainDb, -6.5);
    }
    SongOptions loud{};
    EXPECT_EQ(read({"--gain", "12", "--stereo", "0"}, loud), 0);
    EXPECT_EQ(loud.gainDb, 12.0);
    EXPECT_EQ(loud.stereo, 0);
    // Stereo is tried one step outside 0 to 100 on both sides, and "6dB" shows that text after a
    // number is refused, not ignored. All end in 2, like the mistakes of the parser itself.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--stereo", "101"},
                                                {"--stereo", "-1"},
                                                {"--gain", "49"},
                                                {"--gain", "6dB"},
                                                {"--interpolation", "spline"}}) {
        SongOptions options{};
        EXPECT_EQ(read(bad, options), 2) << bad[0] << " " << bad[1];
    }
}

// The status line names the interpolation beside the volume when it is not linear.
TEST(StatusLine, ShowsAnInterpolationOtherThanLinear) {
    StatusFields fields{};
    fields.name = "song";
    fields.volume = 64;
    fields.interpolation = "sinc";
    char line[256];
    // Fields left at zero are still printed, and a silent meter keeps its width with blanks.
    formatStatusLine(fields, 80, line, sizeof line);
    EXPECT_STREQ(line, "song 00:00.0/00:00.0 ord 00 row 00 0/0bpm [    |    ] vol 64 sinc");
}
