// The three module sources: memory, a named resource blob of the program, and a file.
#include "player/module_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace txm {

namespace {

// Shared by every player in the process. Only the pointer is kept, so the table must stay in place
// while resource modules are opened and read.
const ResourceTable* registeredResources = nullptr;

// Memory and resource rules.

void memoryRead(ModuleReaderState& moduleReader, void* destination, size_t bytes) {
    uint64_t position = moduleReader.position;
    uint64_t size = moduleReader.sizeInBytes;
    // An earlier short read can leave the position past the size, and this test keeps the
    // subtraction below from wrapping. With size 10 and position 8, a read of 4 copies 2 bytes and
    // sets the position to 12; the next read ends here.
    if (position >= size) {
        return; // nothing left: no copy, the position stays
    }
    uint64_t left = size - position;
    std::memcpy(destination, moduleReader.base + position, size_t(std::min<uint64_t>(left, bytes)));
    // The position advances by the count asked for, even when less was left.
    moduleReader.position = position + bytes;
}

uint64_t memorySeek(ModuleReaderState& moduleReader, int64_t offset, int32_t relative) {
    // Capping both the base and the offset at half the range keeps their sum from overflowing.
    int64_t base = relative ? int64_t(std::min<uint64_t>(moduleReader.position, INT64_MAX / 2)) : 0;
    int64_t target = offset > INT64_MAX / 2 ? INT64_MAX / 2 : base + offset;
    target = std::max<int64_t>(target, 0);
    // Unlike a read, a seek brings the position back inside the source: size 100, position 90 and
    // a relative 20 give 110, stored as 100.
    moduleReader.position = std::min<uint64_t>(uint64_t(target), moduleReader.sizeInBytes);
    return moduleReader.position;
}

uint64_t memorySize(ModuleReaderState& moduleReader) {
    return moduleReader.base ? moduleReader.sizeInBytes : 0;
}

void closeNothing(ModuleReaderState&, intptr_t) {}

// Here sizeOrModule is a byte count. The bytes are not copied, so the caller keeps them alive
// while they are read. A null source gets size 0, so memoryRead returns before touching the null
// base.
intptr_t memoryOpen(ModuleReaderState& moduleReader, const void* source) {
    moduleReader.base = static_cast<const uint8_t*>(source);
    moduleReader.sizeInBytes = source ? moduleReader.sizeOrModule : 0;
    return source ? 0 : kNoModuleHandle;
}

// Here sizeOrModule is a table's address, with 0 selecting the registered table. Base and size are
// cleared first, so a failed lookup leaves nothing to read.
intptr_t resourceOpen(ModuleReaderState& moduleReader, const void* source) {
    moduleReader.base = nullptr;
    moduleReader.sizeInBytes = 0;
    auto* table = reinterpret_cast<const ResourceTable*>(moduleReader.sizeOrModule);
    if (!table) {
        table = registeredResources;
    }
    const char* name = static_cast<const char*>(source);
    if (!table || !table->entries || !name) {
        return kNoModuleHandle;
    }
    for (uint32_t i = 0; i < table->count; ++i) {
        const ResourceEntry& entry = table->entries[i];
        // Entries without a name or data are skipped; of duplicate names the first wins.
        if (entry.name && entry.data && std::strcmp(entry.name, name) == 0) {
            moduleReader.base = entry.data;
            moduleReader.sizeInBytes = entry.sizeInBytes;
            return 0;
        }
    }
    return kNoModuleHandle;
}

// File rules: plain POSIX I/O on a regular file.

intptr_t fileOpen(ModuleReaderState& moduleReader, const void* source) {
    moduleReader.fileDescriptor = -1;
    if (!source) {
        return kNoModuleHandle;
    }
    // O_NONBLOCK so that opening a FIFO cannot wait for a writer; only regular files are read.
    int fd = ::open(static_cast<const char*>(source), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return kNoModuleHandle;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return kNoModuleHandle;
    }
    // Only a read-ahead hint, so its result is ignored.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    moduleReader.fileDescriptor = fd;
    return fd;
}

void fileRead(ModuleReaderState& moduleReader, void* destination, size_t bytes) {
    int fd = moduleReader.fileDescriptor;
    auto* out = static_cast<uint8_t*>(destination);
    // One call may deliver fewer bytes than asked, so the loop goes on until the request is
    // filled.
    while (fd >= 0 && bytes > 0) {
        ssize_t got = ::read(fd, out, std::min<size_t>(bytes, 1 << 30));
        // A signal interrupted the call before any data arrived: try again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return; // end of file or an error: the rest of the destination stays as it was
        }
        out += got;
        bytes -= size_t(got);
    }
}

// The kernel keeps the file's position, so the state's own position field is not used here.
uint64_t fileSeek(ModuleReaderState& moduleReader, int64_t offset, int32_t relative) {
    int fd = moduleReader.fileDescriptor;
    if (fd < 0) {
        return 0;
    }
    off_t target = lseek(fd, off_t(offset), relative ? SEEK_CUR : SEEK_SET);
    if (target < 0) {
        // A target before the start: stay at the start.
        target = lseek(fd, 0, SEEK_SET);
    }
    return target < 0 ? 0 : uint64_t(target);
}

// A failed open's handle is negative and closes nothing. Resetting the descriptor makes later
// reads copy nothing.
void fileClose(ModuleReaderState& moduleReader, intptr_t handle) {
    if (handle >= 0) {
        ::close(int(handle));
    }
    moduleReader.fileDescriptor = -1;
}

uint64_t fileSize(ModuleReaderState& moduleReader) {
    struct stat info {};
    if (moduleReader.fileDescriptor < 0 || fstat(moduleReader.fileDescriptor, &info) != 0) {
        return 0;
    }
    return uint64_t(info.st_size);
}

constexpr ModuleReader kMemoryReader = {memoryOpen, memoryRead, memorySeek, closeNothing, memorySize};
constexpr ModuleReader kResourceReader = {resourceOpen, memoryRead, memorySeek, closeNothing, memorySize};
constexpr ModuleReader kFileReader = {fileOpen, fileRead, fileSeek, fileClose, fileSize};

} // namespace

// Must run before open, which reads sizeOrModule and leaves the position alone. A file opened
// earlier has to be closed first, because its descriptor is overwritten here.
ModuleStream selectModuleReader(ModuleReaderState& moduleReader, int32_t sourceKind, uintptr_t sizeOrModule) {
    moduleReader.position = 0;
    moduleReader.sizeOrModule = sizeOrModule;
    moduleReader.fileDescriptor = -1;
    moduleReader.base = nullptr;
    moduleReader.sizeInBytes = 0;
    const ModuleReader* reader = sourceKind == kSourceMemory  ? &kMemoryReader
                                 : sourceKind < kSourceMemory ? &kResourceReader
                                                              : &kFileReader;
    moduleReader.active = reader;
    // The stream holds a reference, so the state must outlive it.
    return {moduleReader};
}

// Passing null unregisters the table; lookups that bring no table of their own then fail.
void setProgramResources(const ResourceTable* table) {
    registeredResources = table;
}

const ResourceTable* programResources() {
    return registeredResources;
}

} // namespace txm
