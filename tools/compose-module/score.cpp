// Parsing the score notation and assembling the patterns.
#include "score.h"

#include <map>
#include <sstream>
#include <vector>

namespace {

// Turns a score's text into the patterns, order list and restart position of a module. Data flows
// one way: buildSong parses every track into cells first, then resolves each pattern's references
// against those tracks, and finally maps pattern names in the order list to indices. The small
// field parsers return false on bad text, and each caller adds context to the error string, so a
// message grows from cell to track or pattern. Stored bytes follow one convention throughout: 0
// means an empty field, notes run from 1 to 96, and 97 is the key-off.
constexpr uint8_t kKeyOff = 97;

int32_t hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool parseHexByte(std::string_view text, uint8_t& value) {
    if (text.size() != 2 || hexDigit(text[0]) < 0 || hexDigit(text[1]) < 0) {
        return false;
    }
    value = static_cast<uint8_t>(hexDigit(text[0]) * 16 + hexDigit(text[1]));
    return true;
}

bool parseNote(std::string_view text, uint8_t& note) {
    if (text == "..." || text == "---") {
        note = 0;
        return true;
    }
    if (text == "===") {
        note = kKeyOff;
        return true;
    }
    // Two characters per semitone, so semitone s starts at index 2 * s; formatCell indexes its own
    // copy in the same way.
    static const char kNames[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (text.size() != 3 || text[2] < '0' || text[2] > '7') {
        return false;
    }
    for (int32_t semitone = 0; semitone < 12; ++semitone) {
        if (text[0] == kNames[semitone * 2] && text[1] == kNames[semitone * 2 + 1]) {
            // Notes start at 1 because 0 means no note. C#5 gives 5 * 12 + 1 + 1 = 62, and the
            // highest, B-7, gives 7 * 12 + 11 + 1 = 96, just below the key-off.
            note = static_cast<uint8_t>((text[2] - '0') * 12 + semitone + 1);
            return true;
        }
    }
    return false;
}

bool parseVolume(std::string_view text, uint8_t& volume) {
    if (text == "..") {
        volume = 0;
        return true;
    }
    if (text.size() != 2 || hexDigit(text[1]) < 0) {
        return false;
    }
    // A leading digit means set volume, and the 0x40 limit must be checked on the whole byte,
    // since 41 to 4F also begin with an accepted digit.
    if (text[0] >= '0' && text[0] <= '4') {
        uint8_t level = 0;
        if (!parseHexByte(text, level) || level > 0x40) {
            return false;
        }
        // The offset keeps volume 0 distinct from an empty column: 00 is stored as 0x10, 30 as
        // 0x40 and 40 as 0x50.
        volume = static_cast<uint8_t>(0x10 + level);
        return true;
    }
    static const char kCodes[] = "-+DUSVPLRM"; // 0x60 .. 0xF0
    for (int32_t i = 0; kCodes[i]; ++i) {
        if (text[0] == kCodes[i]) {
            // The letter's position picks the high nibble and the digit fills the low one. P8 has
            // index 6, so it becomes 0x60 + 0x60 + 8 = 0xC8. Reordering the letters would change
            // the stored commands.
            volume = static_cast<uint8_t>(0x60 + 0x10 * i + hexDigit(text[1]));
            return true;
        }
    }
    return false;
}

bool parseEffect(std::string_view text, uint8_t& effect, uint8_t& param) {
    if (text == "...") {
        effect = 0;
        param = 0;
        return true;
    }
    if (text.size() != 3 || !parseHexByte(text.substr(1), param)) {
        return false;
    }
    const char letter = text[0];
    if (letter >= '0' && letter <= '9') {
        effect = static_cast<uint8_t>(letter - '0');
    } else if (letter >= 'A' && letter <= 'Z') {
        // Letters continue after the digits, so A is 10 and Z is 35; 4A2 yields effect 4 with
        // parameter 0xA2.
        effect = static_cast<uint8_t>(letter - 'A' + 10);
    } else {
        return false;
    }
    return true;
}

std::string_view stripComment(std::string_view line) {
    const size_t semicolon = line.find(';');
    if (semicolon != std::string_view::npos) {
        line = line.substr(0, semicolon);
    }
    // Trimming comes after the comment is cut, so blanks before a semicolon go too. The carriage
    // return is dropped here for text with CRLF line ends.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    return line;
}

// The fields are views into the given text, not copies, so that text must outlive the result. Runs
// of blanks count as one separator, and blank text gives an empty list.
std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        if (end > i)
            fields.push_back(text.substr(i, end - i));
        i = end;
    }
    return fields;
}

using TrackMap = std::map<std::string, std::vector<XmCell>, std::less<>>;

bool parseTrack(const ScoreTrack& track, std::vector<XmCell>& cells, std::string& error) {
    std::string_view text = track.rows;
    int32_t lineNumber = 0;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view raw = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        // Comment and blank lines are counted as well, so the number in an error matches the line
        // in the track's text even though such lines add no cell.
        ++lineNumber;
        const std::string_view line = stripComment(raw);
        if (line.empty()) {
            continue;
        }
        XmCell cell;
        std::string cellError;
        if (!parseCell(line, cell, cellError)) {
            error = "track " + std::string(track.name) + ", line " + std::to_string(lineNumber) + ": " +
                    cellError;
            return false;
        }
        cells.push_back(cell);
    }
    // Rounds up to whole bars, with a minimum of one: 17 rows give (17 + 15) / 16 = 2 bars, or 32
    // cells, and a track without rows becomes one silent bar. The resize fills the added rows with
    // empty cells.
    const size_t bars = std::max<size_t>(1, (cells.size() + kRowsPerBar - 1) / kRowsPerBar);
    cells.resize(bars * kRowsPerBar);
    return true;
}

// The cells of one track reference: "name", "name^N", "name~D" or "-".
bool resolveReference(const Score& score, const TrackMap& tracks, std::string_view reference,
                      std::vector<XmCell>& cells, std::string& error) {
    if (reference == "-") {
        cells.assign(kRowsPerBar, XmCell{});
        return true;
    }
    const size_t mark = reference.find_first_of("^~");
    const std::string_view name = reference.substr(0, mark);
    const auto found = tracks.find(name);
    if (found == tracks.end()) {
        error = "unknown track " + std::string(name);
        return false;
    }
    // Works on a copy, because the same track may be referenced again untransposed or with another
    // amount.
    cells = found->second;
    if (mark == std::string_view::npos) {
        return true;
    }
    const int32_t amount = std::stoi(std::string(reference.substr(mark + 1)));
    if (reference[mark] == '^') {
        for (XmCell& cell : cells) {
            // Empty rows and key-offs are skipped, since adding to 0 or 97 would turn them into
            // different notes. The amount may be negative: name^-12 moves 62 to 50.
            if (cell.note >= 1 && cell.note <= 96) {
                const int32_t note = cell.note + amount;
                if (note < 1 || note > 96) {
                    error = "transposing " + std::string(reference) + " leaves the note range";
                    return false;
                }
                cell.note = static_cast<uint8_t>(note);
            }
        }
        return true;
    }
    // The echo is built in a second vector so that each row reads the original track and not an
    // already delayed one. With ~3, row 3 takes row 0, rows 0 to 2 stay empty, and the track's
    // last three rows fall off the end because the length is kept.
    std::vector<XmCell> echo(cells.size());
    for (size_t row = static_cast<size_t>(amount); row < cells.size(); ++row) {
        const XmCell& source = cells[row - static_cast<size_t>(amount)];
        if (source.note >= 1 && source.note <= 96) {
            // Note and instrument carry over, but the source's own volume and effect are replaced
            // by the score's echo volume and an effect 8 with the echo panning.
            echo[row] = {source.note, source.instrument, score.echoVolume, 8, score.echoPanning};
        } else if (source.note == kKeyOff) {
            echo[row].note = kKeyOff;
        }
    }
    cells = echo;
    return true;
}

} // namespace

bool parseCell(std::string_view line, XmCell& cell, std::string& error) {
    const std::vector<std::string_view> fields = splitFields(line);
    // Clearing the cell first makes omitted trailing fields, and an instrument of .., come out as
    // 0.
    cell = XmCell{};
    if (fields.empty() || fields.size() > 4) {
        error = "a row has one to four fields";
        return false;
    }
    if (!parseNote(fields[0], cell.note)) {
        error = "bad note " + std::string(fields[0]);
        return false;
    }
    if (fields.size() > 1 && fields[1] != ".." && !parseHexByte(fields[1], cell.instrument)) {
        error = "bad instrument " + std::string(fields[1]);
        return false;
    }
    if (fields.size() > 2 && !parseVolume(fields[2], cell.volume)) {
        error = "bad volume column " + std::string(fields[2]);
        return false;
    }
    if (fields.size() > 3 && !parseEffect(fields[3], cell.effect, cell.param)) {
        error = "bad effect " + std::string(fields[3]);
        return false;
    }
    return true;
}

// The reverse of parseCell, always writing all four fields. Different spellings of an empty field
// merge: ---, instrument 00 and effect 000 come back as dots.
std::string formatCell(const XmCell& cell) {
    static const char kNames[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    if (cell.note == 0) {
        text += "...";
    } else if (cell.note > 96) {
        text += "===";
    } else {
        const int32_t semitone = (cell.note - 1) % 12;
        text += kNames[semitone * 2];
        text += kNames[semitone * 2 + 1];
        text += static_cast<char>('0' + (cell.note - 1) / 12);
    }
    text += ' ';
    if (cell.instrument) {
        text += kHex[cell.instrument >> 4];
        text += kHex[cell.instrument & 15];
    } else {
        text += "..";
    }
    text += ' ';
    // Undoes the 0x10 offset, so 0x40 prints as 30. Bytes that parseVolume does not produce, 0x01
    // to 0x0F and 0x51 to 0x5F, print as an empty column.
    if (cell.volume >= 0x10 && cell.volume <= 0x50) {
        const int32_t level = cell.volume - 0x10;
        text += kHex[level >> 4];
        text += kHex[level & 15];
    } else if (cell.volume >= 0x60) {
        text += "-+DUSVPLRM"[(cell.volume >> 4) - 6];
        text += kHex[cell.volume & 15];
    } else {
        text += "..";
    }
    text += ' ';
    if (cell.effect == 0 && cell.param == 0) {
        text += "...";
    } else {
        text += cell.effect < 10 ? static_cast<char>('0' + cell.effect)
                                 : static_cast<char>('A' + cell.effect - 10);
        text += kHex[cell.param >> 4];
        text += kHex[cell.param & 15];
    }
    return text;
}

// Returns false at the first error, by which time the module may already be partly filled, so the
// result is usable only after true.
bool buildSong(const Score& score, XmModule& module, std::string& error) {
    TrackMap tracks;
    for (size_t i = 0; i < score.trackCount; ++i) {
        std::vector<XmCell> cells;
        if (!parseTrack(score.tracks[i], cells, error)) {
            return false;
        }
        // emplace leaves an existing entry alone and reports it, which is how a repeated track
        // name is detected.
        if (!tracks.emplace(score.tracks[i].name, std::move(cells)).second) {
            error = "track " + std::string(score.tracks[i].name) + " is defined twice";
            return false;
        }
    }
    std::map<std::string, uint8_t, std::less<>> patternIndex;
    module.patterns.clear();
    for (size_t p = 0; p < score.patternCount; ++p) {
        const ScorePattern& source = score.patterns[p];
        XmPattern pattern;
        pattern.name = source.name;
        pattern.rowCount = source.rowCount;
        pattern.cells.assign(static_cast<size_t>(source.rowCount * kChannelCount), XmCell{});
        for (int32_t channel = 0; channel < kChannelCount; ++channel) {
            std::vector<XmCell> column;
            for (std::string_view reference : splitFields(source.channels[channel])) {
                std::vector<XmCell> cells;
                if (!resolveReference(score, tracks, reference, cells, error)) {
                    error = "pattern " + pattern.name + ": " + error;
                    return false;
                }
                column.insert(column.end(), cells.begin(), cells.end());
            }
            // Checked before the copy below, which indexes the column by pattern row. A silent
            // channel therefore still needs one "-" for each bar; an empty string gives 0 rows.
            if (column.size() != static_cast<size_t>(source.rowCount)) {
                error = "pattern " + pattern.name + ", channel " + std::to_string(channel + 1) + ": " +
                        std::to_string(column.size()) + " rows for a pattern of " +
                        std::to_string(source.rowCount);
                return false;
            }
            for (int32_t row = 0; row < source.rowCount; ++row) {
                // Cells are stored row by row with the channels side by side: with eight channels,
                // row 2 of channel index 3 lands at 2 * 8 + 3 = 19.
                pattern.cells[static_cast<size_t>(row * kChannelCount + channel)] =
                    column[static_cast<size_t>(row)];
            }
        }
        // The size before the push is the new pattern's index. The name must also be read here,
        // before the pattern is moved away.
        patternIndex[pattern.name] = static_cast<uint8_t>(module.patterns.size());
        module.patterns.push_back(std::move(pattern));
    }
    module.orders.clear();
    module.restartPosition = 0;
    bool restartFound = false;
    for (size_t i = 0; i < score.orderCount; ++i) {
        const auto found = patternIndex.find(std::string_view(score.orders[i]));
        if (found == patternIndex.end()) {
            error = "order " + std::to_string(i) + " names an unknown pattern " + score.orders[i];
            return false;
        }
        // The restart is a position in the order list, not a pattern index. When the pattern is
        // played more than once, its first appearance is taken.
        if (!restartFound && std::string_view(score.orders[i]) == score.restartPattern) {
            module.restartPosition = static_cast<uint16_t>(i);
            restartFound = true;
        }
        module.orders.push_back(found->second);
    }
    if (!restartFound) {
        error = "the restart pattern is not in the order list";
        return false;
    }
    return true;
}
