// The game's directory walk: what each disk of an image lists, and what
// d88extract will make of each entry.
//
// The game's disks (d88layout.hpp): 80 cylinders, 2 sides, 9 sectors of 512
// bytes (size code 2) on each side. A file's place is a logical sector counted from 0
// through the whole disk, nine to a track: logical track = sector / 9 (the
// track index; cylinder = track / 2, side = track mod 2), R = sector mod 9 + 1.
//
// The directory fills logical sectors 8 to 17 (sector 9 of cylinder 0 side
// 0, then sectors 1 to 9 of side 1): 320 entries of 16 bytes, entry 0 never
// read.
//   0  8  name, blank-padded; first byte 0x00 or 0x40 ("@"): not listed
//   8  1  blank: name and extension joined; anything else: a full stop
//   9  3  extension, blank-padded
//  12  2  first logical sector, little-endian
//  14  2  last logical sector (inclusive), little-endian
#include "d88listing.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "common/ascii.hpp"
#include "common/bytes.hpp"
#include "common/diskname.hpp"
#include "d88layout.hpp"

namespace d88extract {

namespace {

using d88layout::kSectorSize;
using d88layout::kSectorsPerTrack;
using d88layout::kSizeCode;
static_assert(d88layout::kSides == 2, "a logical track's side is its index mod 2");
using d88layout::kDirectoryFirstSector;
constexpr std::int32_t kEntrySize = d88layout::kDirectoryEntrySize;
constexpr std::int32_t kEntries = d88layout::kDirectoryEntries;
// The directory entry's fields, as drawn above.
constexpr std::size_t kNameField = 0;
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kSeparatorField = 8;
constexpr std::size_t kExtensionField = 9;
constexpr std::size_t kExtensionLength = 3;
constexpr std::size_t kFirstSectorField = 12;
constexpr std::size_t kLastSectorField = 14;

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kAtSign = 0x40;

// The bytes of a field up to its first blank: its whole length if none.
std::size_t unblankedLength(const std::uint8_t* field, std::size_t length) {
    const void* blank = std::memchr(field, kBlank, length);
    return blank ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(blank) - field) : length;
}

// Name bytes are copied as they stand, whatever their value; a zero byte
// copied from the entry ends the name there. `out` holds zeros.
void assembleName(const std::uint8_t* entry, char* out) {
    std::size_t k = unblankedLength(entry + kNameField, kNameLength);
    std::memcpy(out, entry + kNameField, k);
    if (entry[kSeparatorField] != kBlank) out[k++] = '.';
    std::memcpy(out + k, entry + kExtensionField, unblankedLength(entry + kExtensionField, kExtensionLength));
}

// The checks in the order d88extract makes them: the size before any read,
// then the first sector, then the name. Reading a run of sectors fills
// nothing when its first portion, a whole sector of 512 bytes (every size
// is a multiple of it), cannot be filled: a first record whose data is
// shorter counts as not found.
Verdict verdictOf(D88Image& image, const ListedEntry& listed) {
    if (listed.size <= 0) return Verdict::sizeZero;
    const std::int32_t c = listed.track / 2;
    const std::int32_t h = listed.track % 2;
    if (image.sectorDataSize(listed.track, c, h, listed.r, kSizeCode) < kSectorSize) return Verdict::notFound;
    if (!isPlainName(listed.name)) return Verdict::unsafeName;
    return Verdict::written;
}

// Whether a directory entry is listed: a name whose first byte is neither
// 0x00 nor "@" (0x40), the two bytes with no bit set but 0x40.
static_assert((kAtSign & ~0x40) == 0, "the at sign is 0x40");
bool isListed(const std::uint8_t* entry) { return (entry[kNameField] & ~kAtSign & 0xFF) != 0; }

// A directory lists a few dozen files among its 319 entries, and one that
// reads as zeros lists none: eight entries in a row whose names are not
// listed are passed over with one test of their first bytes together.
constexpr std::int32_t kSkipGroup = 8;
bool noneListed(const std::uint8_t* entry) {
    unsigned bits = 0;
    for (std::size_t k = 0; k < std::size_t{kSkipGroup}; ++k) bits |= entry[k * std::size_t{kEntrySize} + kNameField];
    return (bits & ~unsigned{kAtSign} & 0xFFu) == 0;
}

// listDisk with every byte of `directory` from `dirty` on known to be zero:
// only the bytes before it are cleared. Returns how far the read can have
// put bytes into the directory, from its start: every byte past that is
// zero when the call returns.
std::int32_t listDirectory(D88Image& image, std::int32_t disk, std::uint8_t (&directory)[kDirectorySize],
                           std::int32_t dirty, EntryVisitor& visitor) {
    image.selectDisk(disk);
    image.setSectorRange(1, kSectorsPerTrack);
    // A disk whose directory reads short lists nothing left from the
    // previous disk.
    std::memset(directory, 0, static_cast<std::size_t>(std::min(dirty, kDirectorySize)));
    constexpr std::int32_t track = kDirectoryFirstSector / kSectorsPerTrack;
    const std::int32_t got = image.readSectors(track, track / 2, track % 2, kDirectoryFirstSector % kSectorsPerTrack + 1,
                                               kSizeCode, directory, kDirectorySize);
    // The read put bytes into the whole sectors it counts and at most into
    // the one after them; past that the directory holds zeros, and no entry
    // there is listed, so the walk ends before them (a disk whose
    // directory is missing costs a sector's entries, not 319).
    const std::int32_t filled = std::min(kDirectorySize, got + kSectorSize);
    const std::int32_t entries = std::min(kEntries, (filled + kEntrySize - 1) / kEntrySize);

    ListedEntry listed;
    listed.disk = disk;
    // The entries are gone through by their places in the directory, one
    // entry's size at a time (or a group's), rather than each worked out
    // from its index. A group of entries fits before the end when it
    // starts before groupsEnd (a sector's entries at least are walked).
    const std::uint8_t* const end = directory + entries * kEntrySize;
    static_assert(kSectorSize / kEntrySize >= kSkipGroup, "a sector's entries hold a group");
    const std::uint8_t* const groupsEnd = end - (kSkipGroup - 1) * kEntrySize;
    for (const std::uint8_t* entry = directory + kEntrySize; entry != end; entry += kEntrySize) {
        if (entry < groupsEnd && noneListed(entry)) {
            entry += (kSkipGroup - 1) * kEntrySize;
            continue;
        }
        if (!isListed(entry)) continue;
        listed.slot = static_cast<std::int32_t>((entry - directory) / kEntrySize);
        // No byte of the previous entry's name stays past the new one's end.
        std::memset(listed.name, 0, sizeof listed.name);
        assembleName(entry, listed.name);
        listed.blankName = entry[kNameField] == kBlank;
        listed.firstSector = static_cast<std::int32_t>(common::le16(entry + kFirstSectorField));
        listed.lastSector = static_cast<std::int32_t>(common::le16(entry + kLastSectorField));
        listed.track = listed.firstSector / kSectorsPerTrack;
        listed.r = listed.firstSector % kSectorsPerTrack + 1;
        // -65,534 to 65,536 sectors: the byte count fits 32 bits either way.
        listed.size = (listed.lastSector - listed.firstSector + 1) * kSectorSize;
        listed.verdict = verdictOf(image, listed);
        visitor.entry(listed);
    }
    return filled;
}

}  // namespace

void listDisk(D88Image& image, std::int32_t disk, std::uint8_t (&directory)[kDirectorySize], EntryVisitor& visitor) {
    (void)listDirectory(image, disk, directory, kDirectorySize, visitor);
}

void listImage(D88Image& image, std::uint8_t (&directory)[kDirectorySize], EntryVisitor& visitor) {
    const std::int32_t disks = image.diskCount();
    // Each disk clears only what the disk before it can have read: an
    // image of 64 disks whose directories are missing clears a sector's
    // bytes a disk, not 5 KiB.
    std::int32_t dirty = kDirectorySize;
    for (std::int32_t i = 0; i < disks; ++i) dirty = listDirectory(image, i, directory, dirty, visitor);
}

bool isDeviceName(const char* file) {
    if (!file) return false;
    // Windows goes by the part before the first full stop, less trailing
    // blanks and full stops, in any letter case: "nul.txt" and "AUX." are
    // the devices too.
    std::size_t stem = 0;
    while (file[stem] != '\0' && file[stem] != '.') ++stem;
    while (stem > 0 && file[stem - 1] == ' ') --stem;
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (std::strlen(device) == stem && common::sameIgnoringCase(file, device, stem)) return true;
    }
    // COM1 to COM9 and LPT1 to LPT9, the superscript digits 1, 2, 3 (in
    // UTF-8, as the programs' names are read there) included.
    if (common::sameIgnoringCase(file, "COM", 3) || common::sameIgnoringCase(file, "LPT", 3)) {
        const auto digit = static_cast<unsigned char>(file[3]);
        if (stem == 4) return digit >= '1' && digit <= '9';
        const auto second = digit == 0xC2 ? static_cast<unsigned char>(file[4]) : 0;
        return stem == 5 && (second == 0xB9 || second == 0xB2 || second == 0xB3);
    }
    return false;
}

#if defined(_WIN32)
namespace {

// Only full stops: Windows drops trailing ones, which leaves the folder
// itself or the one above it.
bool onlyFullStops(const char* file) {
    for (const char* p = file; *p != '\0'; ++p) {
        if (*p != '.') return false;
    }
    return true;
}

}  // namespace
#endif

bool isPlainName(const char* file) {
    if (!file || file[0] == '\0') return false;
    // "." and "..", tested byte by byte rather than by two calls to compare.
    if (file[0] == '.' && (file[1] == '\0' || (file[1] == '.' && file[2] == '\0'))) return false;
    if (common::isAsciiLetter(file[0]) && file[1] == ':') return false;  // a drive prefix on every host
    if (std::strchr(file, '/')) return false;
    // Where names are text, a backslash, a colon and the other characters
    // Windows refuses have their own escapes (common/diskname.hpp), so
    // that "A\B" and "AB:C" are names there as on POSIX hosts.
#if defined(_WIN32)
    if (onlyFullStops(file)) return false;
    // A device swallows the bytes or blocks (NUL, COM1): never a file. Its
    // name is ASCII, which the text of a name keeps as it is.
    char text[kEntryNameSize * common::kTextBytesPerNameByte];
    if (!common::hostNameOf(file, text, sizeof text) || isDeviceName(text)) return false;
#endif
    return true;
}

}  // namespace d88extract
