/*
 * Builds a one-line player status that fits a given terminal width, and holds the text helpers for
 * clocks, channel lists and printable names that other tools use too. formatStatusLine first
 * writes every field into a fixed array in screen order, each with a rank. It then drops whole
 * ranks from the lowest up until the line fits, shortens the name if that was not enough, and
 * joins what is left with single blanks. Nothing is kept between calls, and the results go into
 * buffers the caller supplies.
 */
#include "tools/common/status_line.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kMeterChars = 4;   // a side
constexpr double kMeterStepDb = 9.0; // a character: the meter spans 36 dB below full scale
constexpr int32_t kFieldBytes = 64;

// A field and the rank at which it goes when the line is too wide (lower goes first).
struct Field {
    char text[kFieldBytes];
    int32_t rank;
    bool kept;
};

// The values are the order of dropping: formatStatusLine walks upwards from kRankMeter and stops
// before kRankTime. Fields that share a rank go together.
enum FieldRank : int32_t {
    kRankMeter = 1,
    kRankSpeed = 2,
    kRankRow = 3,
    kRankVolume = 4,
    kRankOrder = 5,
    kRankState = 6, // muted channels, subsong, underruns
    kRankTime = 7,  // the time and PAUSED: never dropped
    kRankName = 8,  // cut, not dropped
};

// Gives 0 to kMeterChars. A peak of 0.1 is -20 dB, and (-20 + 36) / 9 = 1.78 rounds up to 2
// characters; 0.01 is -40 dB and gives 0.
int32_t meterChars(float peak) {
    // Written as a negation so that NaN also ends here, as well as 0, whose logarithm is not
    // finite.
    if (!(peak > 0.0f)) {
        return 0;
    }
    const double decibels = 20.0 * std::log10(double(peak));
    const int32_t chars = int32_t(std::ceil((decibels + kMeterStepDb * kMeterChars) / kMeterStepDb));
    return chars < 0 ? 0 : chars > kMeterChars ? kMeterChars : chars;
}

// "[  ##|### ]": the left channel grows leftwards from the middle, the right one rightwards.
void formatMeter(float left, float right, char* out) {
    const int32_t leftChars = meterChars(left);
    const int32_t rightChars = meterChars(right);
    int32_t at = 0;
    out[at++] = '[';
    for (int32_t i = 0; i < kMeterChars; ++i) {
        // Fills from the middle outwards: with leftChars 2, only i = 2 and i = 3 get a '#', which
        // gives "  ##".
        out[at++] = kMeterChars - i <= leftChars ? '#' : ' ';
    }
    out[at++] = '|';
    for (int32_t i = 0; i < kMeterChars; ++i) {
        out[at++] = i < rightChars ? '#' : ' ';
    }
    out[at++] = ']';
    out[at] = 0;
}

} // namespace

void copyPrintable(const char* text, char* out, size_t size) {
    size_t length = 0;
    for (; text[length] != 0 && length + 1 < size; ++length) {
        const unsigned char c = static_cast<unsigned char>(text[length]);
        out[length] = c >= 32 && c < 127 ? char(c) : '?';
    }
    while (length > 0 && out[length - 1] == ' ') {
        --length;
    }
    out[length] = 0;
}

void formatClock(double seconds, char* out, size_t size) {
    if (seconds < 0.0 || !std::isfinite(seconds)) {
        std::snprintf(out, size, "--:--.-");
        return;
    }
    // Rounding once, before the split, carries into the minutes: 59.96 s is 600 tenths and shows
    // as "01:00.0", not "00:60.0". Likewise 3725.2 s is 37252 tenths, 62 minutes, and shows as
    // "1:02:05.2".
    const int64_t tenths = std::llround(seconds * 10.0);
    const int64_t minutes = tenths / 600;
    if (minutes >= 60) {
        std::snprintf(out, size, "%" PRId64 ":%02" PRId64 ":%02" PRId64 ".%" PRId64, minutes / 60,
                      minutes % 60, tenths / 10 % 60, tenths % 10);
    } else {
        std::snprintf(out, size, "%02" PRId64 ":%02" PRId64 ".%" PRId64, minutes, tenths / 10 % 60,
                      tenths % 10);
    }
}

void formatChannelList(uint64_t mask, char* out, size_t size) {
    size_t used = 0;
    out[0] = 0;
    for (int32_t channel = 0; channel < 64 && used < size; ++channel) {
        if ((mask >> channel & 1) == 0) {
            continue;
        }
        int32_t last = channel;
        // Extends the run while the next channel is set; the test against 64 comes first to keep
        // the shift in range.
        while (last + 1 < 64 && (mask >> (last + 1) & 1) != 0) {
            ++last;
        }
        const int written =
            last == channel
                ? std::snprintf(out + used, size - used, "%s%d", used ? "," : "", channel + 1)
                : std::snprintf(out + used, size - used, "%s%d-%d", used ? "," : "", channel + 1, last + 1);
        // snprintf returns the length it wanted, so after a cut used may reach or pass size. The
        // loop condition then stops before size - used could wrap around.
        used += written > 0 ? size_t(written) : 0;
        // Resumes behind the run: for channels 1-4, channel becomes 3 and the loop goes on with 4.
        channel = last;
    }
}

void formatStatusLine(const StatusFields& fields, int32_t columns, char* out, size_t size) {
    // At most 12 fields are added below, and add does not check the bound, so a new field may need
    // a larger array.
    Field parts[13] = {};
    int32_t count = 0;
    auto add = [&](int32_t rank) -> char* {
        parts[count].rank = rank;
        parts[count].kept = true;
        return parts[count++].text;
    };
    // The name must be added first: the cutting below takes it to be parts[0].
    std::snprintf(add(kRankName), kFieldBytes, "%.20s", fields.name);
    char now[24], length[24];
    formatClock(fields.seconds, now, sizeof now);
    formatClock(fields.lengthSeconds, length, sizeof length);
    std::snprintf(add(kRankTime), kFieldBytes, "%s/%s", now, length);
    if (fields.paused) {
        std::snprintf(add(kRankTime), kFieldBytes, "PAUSED");
    }
    if (fields.subsong > 0) {
        std::snprintf(add(kRankState), kFieldBytes, "song %d/%d", fields.subsong, fields.subsongs);
    }
    std::snprintf(add(kRankOrder), kFieldBytes, "ord %02d", fields.order);
    std::snprintf(add(kRankRow), kFieldBytes, "row %02d", fields.row);
    std::snprintf(add(kRankSpeed), kFieldBytes, "%d/%dbpm", fields.speed, fields.bpm);
    formatMeter(fields.left, fields.right, add(kRankMeter));
    std::snprintf(add(kRankVolume), kFieldBytes, "vol %d", fields.volume);
    if (fields.interpolation != nullptr) {
        std::snprintf(add(kRankVolume), kFieldBytes, "%.20s", fields.interpolation);
    }
    if (fields.muted != 0) {
        char list[48];
        formatChannelList(fields.muted, list, sizeof list);
        std::snprintf(add(kRankState), kFieldBytes, "mute %s", list);
    }
    if (fields.underruns > 0) {
        std::snprintf(add(kRankState), kFieldBytes, "late %lld", static_cast<long long>(fields.underruns));
    }
    const int32_t width = columns - 1;
    auto lineWidth = [&] {
        int32_t total = 0;
        for (int32_t i = 0; i < count; ++i) {
            // Counts one blank before each kept field except the first, just as the joining loop
            // writes them.
            total += parts[i].kept ? int32_t(std::strlen(parts[i].text)) + (total > 0 ? 1 : 0) : 0;
        }
        return total;
    };
    for (int32_t rank = kRankMeter; rank < kRankTime && lineWidth() > width; ++rank) {
        for (int32_t i = 0; i < count; ++i) {
            parts[i].kept = parts[i].kept && parts[i].rank != rank;
        }
    }
    // Then the name is cut to what is left beside the time, and dropped when nothing is.
    const int32_t over = lineWidth() - width;
    if (over > 0) {
        const int32_t nameLength = int32_t(std::strlen(parts[0].text));
        const int32_t keep = nameLength - over;
        parts[0].text[keep > 0 ? keep : 0] = 0;
        parts[0].kept = keep > 0;
    }
    size_t used = 0;
    out[0] = 0;
    for (int32_t i = 0; i < count && used + 1 < size; ++i) {
        if (parts[i].kept) {
            const int written =
                std::snprintf(out + used, size - used, "%s%s", used ? " " : "", parts[i].text);
            used += written > 0 ? size_t(written) : 0;
        }
    }
    // The last resort when the time alone is too wide: "00:12.3/03:45.0" takes 15 characters, and
    // with 10 columns it is cut to 9.
    if (width >= 0 && used > size_t(width) && size_t(width) < size) {
        out[width] = 0;
    }
}
