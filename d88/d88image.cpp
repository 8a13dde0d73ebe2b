// D88Image: construction, open and close, the disk index, selecting a disk.
#include "d88image.hpp"

#include <cstring>

#include "common/bytes.hpp"
#include "common/shell.hpp"

using d88layout::kDiskSizeField;
using d88layout::kMediaTypeField;
using d88layout::kTrackTableField;

D88Image::D88Image() = default;

D88Image::~D88Image() { close(); }

bool D88Image::open(const char* path) {
    close();
    diskCount_ = 0;
    chainNext_ = -1;
    std::memset(diskOffsets_, 0, sizeof diskOffsets_);
    if (!path) {
        mediaType_ = -1;
        return true;
    }
    // A directory opens for reading on some hosts and not on others; it is
    // never an image file.
    if (common::refusedInput(path)) return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    // Every read goes to a buffer of its own (a disk header, the window), so
    // the stream's own buffer would only copy each byte once more.
    std::setvbuf(file, nullptr, _IONBF, 0);
    indexDisks(file);
    return true;
}

bool D88Image::openStream(std::FILE* file) {
    close();
    diskCount_ = 0;
    chainNext_ = -1;
    std::memset(diskOffsets_, 0, sizeof diskOffsets_);
    if (!file) return false;
    indexDisks(file);
    return true;
}

void D88Image::indexDisks(std::FILE* file) {
    file_ = file;
    updateEntryLimit();
    // The disk scan: each header's disk size leads to the next disk. Only
    // that field is looked at here; selectDisk reads the header again. The
    // headers are read through the window, as disksPastIndex reads them, so
    // that disks lying close together cost one read of the file between
    // them.
    std::int64_t offset = 0;
    std::uint8_t spare[kHeaderSize];
    while (diskCount_ < kMaxDisks) {
        diskOffsets_[diskCount_] = static_cast<std::int32_t>(offset);
        const std::uint8_t* const header = wholeHeader(offset, spare);
        if (!header) break;
        ++diskCount_;
        // A next disk offset outside 0 to 2^31 - 1 cannot be held: the disk
        // just counted is the last one.
        const std::int32_t size = common::le32s(header + kDiskSizeField);
        offset += size;
        if (offset < 0 || offset > INT32_MAX) break;
        if (diskCount_ == kMaxDisks && size >= kHeaderSize) chainNext_ = offset;
    }
}

const std::uint8_t* D88Image::wholeHeader(std::int64_t offset, std::uint8_t* spare) {
    const std::uint8_t* const header = windowBytes(offset, kHeaderSize);
    if (header) return header;
    return readAt(offset, offset, spare, kHeaderSize) == kHeaderSize ? spare : nullptr;
}

std::int32_t D88Image::disksPastIndex() {
    if (!file_ || chainNext_ < 0) return 0;
    // Headers are read through the window, so that disks lying close
    // together cost one read of the file between many of them.
    std::uint8_t spare[kHeaderSize];
    std::int32_t past = 0;
    for (std::int64_t offset = chainNext_;;) {
        const std::uint8_t* const header = wholeHeader(offset, spare);
        if (!header) break;
        ++past;
        const std::int32_t size = common::le32s(header + kDiskSizeField);
        if (size < kHeaderSize) break;
        offset += size;
        if (offset > INT32_MAX) break;
    }
    return past;
}

void D88Image::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    updateEntryLimit();
    dropWindow();
    dropRuns();
    forgetTrackWalks();
    delivered_ = 0;
}

bool D88Image::selectDisk(std::int32_t index) {
    if (!file_) return false;
    diskStart_ = -1;
    mediaType_ = -1;
    diskSize_ = 0;
    updateEntryLimit();
    std::memset(diskName_, 0, sizeof diskName_);
    // Where each track's walk lies belongs to this disk's track table; the
    // runs, kept by file position, serve every disk.
    forgetTrackWalks();
    if (index < 0 || index >= diskCount_) return false;

    diskStart_ = diskOffsets_[index];
    // open read this header whole; should the file have shrunk since, the
    // missing bytes read as zero, so a short read needs nothing more. It
    // is read where the window holds it (no copy), or else through the
    // window, which then holds the tracks that follow it too.
    std::uint8_t spare[kHeaderSize];
    const std::uint8_t* header = windowBytes(diskStart_, kHeaderSize);
    if (!header) {
        std::memset(spare, 0, sizeof spare);
        (void)readAt(diskStart_, diskStart_, spare, kHeaderSize);
        header = spare;
    }

    std::memcpy(trackTable_, header + kTrackTableField, sizeof trackTable_);
    mediaType_ = header[kMediaTypeField];
    diskSize_ = common::le32s(header + kDiskSizeField);
    updateEntryLimit();
    // The name ends at its first zero byte, or after 16 bytes.
    const void* const zero = std::memchr(header, 0, kNameLength);
    const std::size_t nameLength =
        zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - header) : kNameLength;
    std::memcpy(diskName_, header, nameLength);  // the 17th byte stays zero
    return true;
}
