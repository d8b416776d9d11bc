// Tracker names: which trackers wrote a module, and with which version.
#include "player/writer_traits.h"

#include <cstring>

namespace txm {

namespace {

constexpr uint32_t versionOf(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// The version in "OpenMPT a.b.c.d" as a.b.c.d in one byte each (each field at most 255; fields
// left out count as 0); 0 when the name is not of that form.
uint32_t openMptVersion(const char (&name)[20]) {
    constexpr char kPrefix[] = "OpenMPT ";
    constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
    if (std::memcmp(name, kPrefix, kPrefixLength) != 0) {
        return 0;
    }
    size_t at = kPrefixLength;
    while (at < sizeof(name) && name[at] == ' ') {
        ++at;
    }
    uint32_t version = 0;
    int32_t fields = 0;
    while (fields < 4 && at < sizeof(name) && name[at] >= '0' && name[at] <= '9') {
        uint32_t field = 0;
        while (at < sizeof(name) && name[at] >= '0' && name[at] <= '9') {
            field = field * 10 + uint32_t(name[at] - '0');
            field = field > 255 ? 255 : field;
            ++at;
        }
        version = version << 8 | field;
        ++fields;
        if (at >= sizeof(name) || name[at] != '.') {
            break;
        }
        ++at;
    }
    return fields == 0 ? 0 : version << (8 * (4 - fields));
}

} // namespace

WriterTraits writerTraits(const char (&name)[20]) {
    WriterTraits traits = 0;
    const uint32_t version = openMptVersion(name);
    if ((version >= versionOf(1, 17, 2, 46) && version < versionOf(1, 22, 7, 19)) ||
        version == versionOf(1, 17, 0, 0)) {
        traits |= kWriterFineFinetune;
    }
    constexpr char kModPlug[] = "ModPlug Tracker";
    if (version != 0 || std::memcmp(name, kModPlug, sizeof(kModPlug) - 1) == 0) {
        traits |= kWriterOrderMarkers;
    }
    return traits;
}

} // namespace txm
