// make-manual: turns a program's manual, written once as plain text, into the two forms the
// build ships: a C++ header with the text for --help (and the synopsis line for usage
// messages), and a man page in roff.
//
// The plain text: a heading is a line that starts in column 1; body lines are indented by 4.
// In OPTIONS, KEYS and EXIT STATUS an entry starts at indent 4 with its term, then two or more
// spaces and its description (or the description on the lines below); lines indented deeper
// continue it. SYNOPSIS and EXAMPLES keep their lines as they are; in other sections lines
// indented by more than 4 are kept as they are, the rest are filled into paragraphs.
//
// Usage: make-manual SOURCE.txt NAME VERSION HEADER.h PAGE.1
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kBodyIndent = 4;

size_t indentOf(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

bool isBlank(const std::string& line) {
    return line.find_first_not_of(' ') == std::string::npos;
}

// Text made safe for roff: backslashes and minus signs escaped, no control word at a line start.
std::string roffText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return text;
}

std::string cString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        if (c == '\n') {
            out += "\\n\"\n    \"";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

bool isListSection(const std::string& heading) {
    return heading == "OPTIONS" || heading == "KEYS" || heading == "EXIT STATUS" ||
           heading == "ENVIRONMENT" || heading == "FILES";
}

bool isVerbatimSection(const std::string& heading) {
    return heading == "SYNOPSIS" || heading == "EXAMPLES";
}

std::string makePage(const std::vector<std::string>& lines, const std::string& name,
                     const std::string& version) {
    std::ostringstream page;
    page << ".TH " << upper(name) << " 1 \"\" \"TORVAN-OLDSCHOOL " << version
         << "\" \"User Commands\"\n.nh\n";
    std::string heading;
    bool verbatim = false;
    auto endVerbatim = [&] {
        if (verbatim) {
            page << ".fi\n";
            verbatim = false;
        }
    };
    for (const std::string& line : lines) {
        if (!isBlank(line) && indentOf(line) == 0) {
            endVerbatim();
            heading = line;
            page << ".SH \"" << heading << "\"\n";
            continue;
        }
        const size_t indent = indentOf(line);
        const std::string text = isBlank(line) ? "" : line.substr(indent);
        if (isVerbatimSection(heading) ||
            (!isListSection(heading) && indent > kBodyIndent && !isBlank(line))) {
            if (isBlank(line) && !isVerbatimSection(heading)) {
                endVerbatim();
                page << ".PP\n";
                continue;
            }
            if (!verbatim) {
                page << ".nf\n";
                verbatim = true;
            }
            const size_t keep = indent > kBodyIndent ? indent - kBodyIndent : 0;
            page << roffText(std::string(keep, ' ') + text) << "\n";
            continue;
        }
        endVerbatim();
        if (isBlank(line)) {
            if (!isListSection(heading)) {
                page << ".PP\n";
            }
            continue;
        }
        if (isListSection(heading) && indent == kBodyIndent) {
            const size_t gap = text.find("  ");
            const std::string term = gap == std::string::npos ? text : text.substr(0, gap);
            page << ".TP\n\\fB" << roffText(term) << "\\fR\n";
            if (gap != std::string::npos) {
                page << roffText(text.substr(text.find_first_not_of(' ', gap))) << "\n";
            }
            continue;
        }
        page << roffText(text) << "\n";
    }
    endVerbatim();
    return page.str();
}

// The first line of SYNOPSIS, for usage messages.
std::string usageLine(const std::vector<std::string>& lines) {
    bool inSynopsis = false;
    for (const std::string& line : lines) {
        if (!isBlank(line) && indentOf(line) == 0) {
            inSynopsis = line == "SYNOPSIS";
        } else if (inSynopsis && !isBlank(line)) {
            return line.substr(indentOf(line));
        }
    }
    return "";
}

bool writeFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-manual: %s: cannot write\n", path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: make-manual SOURCE.txt NAME VERSION HEADER.h PAGE.1\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make-manual: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::vector<std::string> lines;
    std::string text;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        text += line + "\n";
    }
    const std::string usage = usageLine(lines);
    if (usage.empty()) {
        std::fprintf(stderr, "make-manual: %s: no SYNOPSIS line\n", argv[1]);
        return 1;
    }
    const std::string header =
        "// Made by make-manual from " + std::string(argv[1]) +
        "; edit that file instead.\n#pragma once\n\nconstexpr const char kManualText[] =\n    " +
        cString(text) + ";\nconstexpr const char kUsageLine[] = " + cString(usage) + ";\n";
    return writeFile(argv[4], header) && writeFile(argv[5], makePage(lines, argv[2], argv[3])) ? 0 : 1;
}
