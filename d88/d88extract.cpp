// d88extract's directory walk and file extraction.
//
// The game's disks: 80 cylinders, 2 sides, 9 sectors of 512 bytes (size
// code 2) on each side. A file's place is a logical sector counted from 0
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
#include "d88extract.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/ascii.hpp"
#include "common/bytes.hpp"
#include "common/diskname.hpp"
#include "common/fileid.hpp"
#include "common/shell.hpp"
#include "d88image.hpp"

namespace d88extract {

namespace {

static_assert(sizeof(unsigned) >= 4, "report numbers are printed as 32-bit unsigned values");

constexpr std::int32_t kSectorSize = 512;
constexpr std::int32_t kSizeCode = 2;
constexpr std::int32_t kSectorsPerTrack = 9;
constexpr std::int32_t kEntrySize = 16;
constexpr std::int32_t kEntries = 320;
constexpr std::int32_t kDirectoryFirstSector = 8;  // R 9 of track 0
// The directory entry's fields, as drawn above.
constexpr std::size_t kNameField = 0;
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kSeparatorField = 8;
constexpr std::size_t kExtensionField = 9;
constexpr std::size_t kExtensionLength = 3;
constexpr std::size_t kFirstSectorField = 12;
constexpr std::size_t kLastSectorField = 14;
constexpr std::int32_t kDirectorySize = kEntries * kEntrySize;
constexpr std::size_t kNameSize = 8 + 1 + 3 + 1;  // name, full stop, extension, zero

// A sector record's data size is a 16-bit field: no one sector read puts
// more bytes than this into a buffer.
constexpr std::int64_t kLargestRecordData = 0xFFFF;

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kAtSign = 0x40;

// The program's whole working storage.
D88Image image;
std::uint8_t directory[kDirectorySize];
std::uint8_t transfer[kTransferSize];
// How far from its start the transfer buffer may still hold bytes of an
// earlier read; every byte past it is zero.
std::int64_t transferUsed;
char name[kNameSize];
// The name as the host names its file (common/diskname.hpp): the bytes
// themselves on POSIX hosts, their text where names are text.
char hostName[kNameSize * common::kTextBytesPerNameByte];
// The image file itself, which no output may replace; known only while an
// image is open.
common::FileId imageId;
bool imageIdKnown;
// The files this extraction has written, by identity, each with the name of
// the entry that wrote it last: every entry of every disk an image can
// index fits. Two entries of one name are one file on every host, and the
// later one replaces the earlier one; two names that the host takes for one
// file (letter case, a trailing full stop, a short alias, a normal form)
// are found here.
struct Output {
    common::FileId id;
    char name[kNameSize];
};
constexpr std::size_t kMaxOutputs = std::size_t{D88Image::kMaxDisks} * (kEntries - 1);
Output outputs[kMaxOutputs];
std::size_t outputCount;

// Every line that d88extract prints, in one place.
namespace say {

// "ファイルをオープンできません" ("can't open the file") in Shift_JIS, as
// bytes so that no source encoding can change them.
constexpr char kCannotOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n";
static_assert(sizeof kCannotOpen == 29 + 1, "the open failure message is 29 bytes");

// Every line to stderr comes after the report lines before it on stdout, so
// that a log of both streams reads in order.
void toStderr() { std::fflush(stdout); }

void usage(const char* invocation) {
    toStderr();
    std::fprintf(stderr, "Usage: %s [d88file]\n", invocation);
}

void cannotOpen() {
    toStderr();
    std::fputs(kCannotOpen, stderr);
}

// TRACK shows the logical track (the track index), not the cylinder; a
// negative size shows as its 32-bit two's complement.
void report(const char* file, std::int32_t track, std::int32_t r, std::int32_t size) {
    std::printf("%-12s  TRACK:%02x SECTOR:%02x SIZE:%04x\n", file, static_cast<unsigned>(track),
                static_cast<unsigned>(r), static_cast<unsigned>(static_cast<std::uint32_t>(size)));
}

// "warning: NAME not written: WHY"
void notWritten(const char* file, const char* why) {
    toStderr();
    std::fprintf(stderr, "warning: %s not written: %s\n", file, why);
}

void notFound(const char* file) { notWritten(file, "first sector not found"); }

void sizeZero(const char* file) { notWritten(file, "size 0 or below"); }

void unsafeName(const char* file) { notWritten(file, "unsafe name"); }

void isImage(const char* file) { notWritten(file, "it is the image file"); }

void partial(const char* file, std::int32_t found, std::int32_t size) {
    toStderr();
    std::fprintf(stderr, "warning: %s: only %ld of %ld bytes found, the rest is zero\n", file,
                 static_cast<long>(found), static_cast<long>(size));
}

// "warning: LATER written over EARLIER: ..."
void sameFile(const char* later, const char* earlier) {
    toStderr();
    std::fprintf(stderr, "warning: %s written over %s: this host takes both names for one file\n", later, earlier);
}

void cannotWrite(const char* file) {
    toStderr();
    std::fprintf(stderr, "error: can't write %s\n", file);
}

}  // namespace say

// Name bytes are copied as they stand, whatever their value; a zero byte
// copied from the entry ends the name there.
void putByte(char* to, std::uint8_t byte) { std::memcpy(to, &byte, 1); }

void assembleName(const std::uint8_t* entry, char* out) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < kNameLength && entry[kNameField + i] != kBlank; ++i) {
        putByte(out + k++, entry[kNameField + i]);
    }
    if (entry[kSeparatorField] != kBlank) out[k++] = '.';
    for (std::size_t i = 0; i < kExtensionLength && entry[kExtensionField + i] != kBlank; ++i) {
        putByte(out + k++, entry[kExtensionField + i]);
    }
    out[k] = '\0';
}

// After `file` was written as `host`: warns when that is the file an
// earlier entry of another name wrote, and remembers it. A name longer than
// a directory's (only a caller of extractFile can give one) is checked but
// not remembered.
void noteOutput(const char* file, const char* host) {
    common::FileId id;
    if (!common::fileIdOf(host, id)) return;
    const std::size_t length = std::strlen(file);
    for (std::size_t i = 0; i < outputCount; ++i) {
        Output& earlier = outputs[i];
        if (!(earlier.id == id)) continue;
        if (std::strcmp(earlier.name, file) != 0) {
            say::sameFile(file, earlier.name);
            if (length < kNameSize) std::memcpy(earlier.name, file, length + 1);
        }
        return;
    }
    if (outputCount == kMaxOutputs || length >= kNameSize) return;
    outputs[outputCount].id = id;
    std::memcpy(outputs[outputCount].name, file, length + 1);
    ++outputCount;
}

// Walks the directory of disk `index`, reporting and extracting each listed
// file: outputFailed when some output could not be written.
Outcome walkDisk(std::int32_t index) {
    image.selectDisk(index);
    image.setSectorRange(1, kSectorsPerTrack);
    // A disk whose directory reads short lists nothing left from the
    // previous disk.
    std::memset(directory, 0, sizeof directory);
    constexpr std::int32_t track = kDirectoryFirstSector / kSectorsPerTrack;
    image.readSectors(track, track / 2, track % 2, kDirectoryFirstSector % kSectorsPerTrack + 1, kSizeCode,
                      directory, kDirectorySize);

    Outcome outcome = Outcome::done;
    for (std::int32_t j = 1; j < kEntries; ++j) {
        const std::uint8_t* entry = directory + j * kEntrySize;
        if (entry[kNameField] == 0x00 || entry[kNameField] == kAtSign) continue;
        assembleName(entry, name);
        const auto first = static_cast<std::int32_t>(common::le16(entry + kFirstSectorField));
        const auto last = static_cast<std::int32_t>(common::le16(entry + kLastSectorField));
        const std::int32_t fileTrack = first / kSectorsPerTrack;
        const std::int32_t r = first % kSectorsPerTrack + 1;
        // -65,534 to 65,536 sectors: the byte count fits 32 bits either way.
        const std::int32_t size = (last - first + 1) * kSectorSize;
        say::report(name, fileTrack, r, size);
        if (extractFile(name, fileTrack, fileTrack / 2, fileTrack % 2, r, kSizeCode, 0, size) ==
            FileOutcome::writeFailed) {
            outcome = Outcome::outputFailed;
        }
    }
    return outcome;
}

}  // namespace

void printUsage(const char* invocation) { say::usage(invocation ? invocation : "d88extract"); }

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
    if (std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0) return false;
    if (common::isAsciiLetter(file[0]) && file[1] == ':') return false;  // a drive prefix on every host
    for (const char* p = file; *p != '\0'; ++p) {
        if (*p == '/') return false;
    }
    // Where names are text, a backslash, a colon and the other characters
    // Windows refuses have their own escapes (common/diskname.hpp), so
    // that "A\B" and "AB:C" are names there as on POSIX hosts.
#if defined(_WIN32)
    if (onlyFullStops(file)) return false;
    // A device swallows the bytes or blocks (NUL, COM1): never a file. Its
    // name is ASCII, which the text of a name keeps as it is.
    char text[kNameSize * common::kTextBytesPerNameByte];
    if (!common::hostNameOf(file, text, sizeof text) || isDeviceName(text)) return false;
#endif
    return true;
}

FileOutcome extractFile(const char* file, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                        std::int32_t n, std::int32_t offset, std::int32_t size) {
    if (size <= 0) {
        say::sizeZero(file);
        return FileOutcome::notWritten;
    }
    const std::int64_t wanted = std::int64_t{offset} + size;
    if (offset < 0 || wanted > kTransferSize) return FileOutcome::notWritten;

    // Bytes that no sector supplies read as zero, never as an earlier
    // file's; what a short sector did deliver stays. Only what an earlier
    // read can have touched is cleared, so an entry that states 32 MiB but
    // whose sectors are missing costs next to nothing.
    std::memset(transfer, 0, static_cast<std::size_t>(std::min(wanted, transferUsed)));
    // What the sectors delivered of the bytes before `offset` is no part of
    // the file: a run of just those bytes goes through the same sectors and
    // delivers exactly them, and writes nowhere past them.
    std::int32_t deliveredBefore = 0;
    if (offset > 0) {
        (void)image.readSectors(track, c, h, r, n, transfer, offset);
        deliveredBefore = image.delivered();
    }
    const std::int32_t got = image.readSectors(track, c, h, r, n, transfer, static_cast<std::int32_t>(wanted));
    // Where the image file ends inside a sector's data, the read counts the
    // sector whole: only the bytes it delivered were found.
    const std::int32_t found = image.delivered() - deliveredBefore;
    // The read filled whole portions up to got; the portion it stopped at
    // may have put one sector's data after them, no more.
    if (transferUsed <= wanted) transferUsed = std::min(wanted, got + kLargestRecordData);
    if (got == 0) {
        say::notFound(file);
        return FileOutcome::notWritten;
    }
    if (!isPlainName(file) || !common::hostNameOf(file, hostName, sizeof hostName)) {
        say::unsafeName(file);
        return FileOutcome::notWritten;
    }
    // Writing it would cut the image short under the walk that reads it.
    common::FileId existing;
    if (imageIdKnown && common::fileIdOf(hostName, existing) && existing == imageId) {
        say::isImage(file);
        return FileOutcome::notWritten;
    }
    if (!common::writeFile(hostName, transfer + offset, static_cast<std::size_t>(size))) {
        say::cannotWrite(file);
        return FileOutcome::writeFailed;
    }
    if (found < size) say::partial(file, found, size);
    noteOutput(file, hostName);
    return FileOutcome::written;
}

Outcome extractImage(const char* path) {
    imageIdKnown = false;
    outputCount = 0;
    if (!path || !image.open(path)) {
        say::cannotOpen();
        return Outcome::cannotOpen;
    }
    imageIdKnown = common::fileIdOf(path, imageId);
    Outcome outcome = Outcome::done;
    const std::int32_t disks = image.diskCount();
    for (std::int32_t i = 0; i < disks; ++i) {
        if (walkDisk(i) == Outcome::outputFailed) outcome = Outcome::outputFailed;
    }
    // Nothing of this image stays open for a later call in the same process.
    image.close();
    imageIdKnown = false;
    return outcome;
}

namespace {

// Exit statuses of d88extract.
constexpr int kStatusOk = 0;
constexpr int kStatusUsage = 1;
constexpr int kStatusCannotOpen = 1;
constexpr int kStatusWrite = 2;  // also when the report did not reach stdout

int statusOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::done: return kStatusOk;
    case Outcome::cannotOpen: return kStatusCannotOpen;
    case Outcome::outputFailed: return kStatusWrite;
    }
    return kStatusWrite;
}

}  // namespace

int run(int argc, char** argv) {
    return common::runShell(kStatusWrite, [&] {
        if (argc != 2) {
            printUsage(argc > 0 ? argv[0] : nullptr);
            return kStatusUsage;
        }
        return statusOf(extractImage(argv[1]));
    });
}

}  // namespace d88extract
