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
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "d88image.hpp"

namespace d88extract {

namespace {

static_assert(sizeof(unsigned) >= 4, "report numbers are printed as 32-bit unsigned values");

constexpr std::int32_t kSectorSize = 512;
constexpr std::int32_t kSizeCode = 2;
constexpr std::int32_t kSectorsPerTrack = 9;
constexpr std::int32_t kEntrySize = 16;
constexpr std::int32_t kEntries = 320;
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
bool outputFailed;

// Every line that d88extract prints, in one place.
namespace say {

// "ファイルをオープンできません" ("can't open the file") in Shift_JIS, as
// bytes so that no source encoding can change them.
constexpr char kCannotOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n";
static_assert(sizeof kCannotOpen == 29 + 1, "the open failure message is 29 bytes");

void usage(const char* invocation) { std::fprintf(stderr, "Usage: %s [d88file]\n", invocation); }

void cannotOpen() { std::fputs(kCannotOpen, stderr); }

// TRACK shows the logical track (the track index), not the cylinder; a
// negative size shows as its 32-bit two's complement.
void report(const char* file, std::int32_t track, std::int32_t r, std::int32_t size) {
    std::printf("%-12s  TRACK:%02x SECTOR:%02x SIZE:%04x\n", file, static_cast<unsigned>(track),
                static_cast<unsigned>(r), static_cast<unsigned>(static_cast<std::uint32_t>(size)));
}

void notFound(const char* file) { std::fprintf(stderr, "warning: %s not written: first sector not found\n", file); }

void sizeZero(const char* file) { std::fprintf(stderr, "warning: %s not written: size 0 or below\n", file); }

void unsafeName(const char* file) { std::fprintf(stderr, "warning: %s not written: unsafe name\n", file); }

void partial(const char* file, std::int32_t found, std::int32_t size) {
    std::fprintf(stderr, "warning: %s: only %ld of %ld bytes found, the rest is zero\n", file,
                 static_cast<long>(found), static_cast<long>(size));
}

void cannotWrite(const char* file) { std::fprintf(stderr, "error: can't write %s\n", file); }

}  // namespace say

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }

// Name bytes are copied as they stand, whatever their value; a zero byte
// copied from the entry ends the name there.
void putByte(char* to, std::uint8_t byte) { std::memcpy(to, &byte, 1); }

void assembleName(const std::uint8_t* entry, char* out) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < 8 && entry[i] != kBlank; ++i) putByte(out + k++, entry[i]);
    if (entry[8] != kBlank) out[k++] = '.';
    for (std::size_t i = 9; i < 12 && entry[i] != kBlank; ++i) putByte(out + k++, entry[i]);
    out[k] = '\0';
}

// The first three bytes of a name are `prefix` in any letter case.
bool beginsWith3(const char* file, const char* prefix) {
    for (int i = 0; i < 3; ++i) {
        const auto u = static_cast<unsigned char>(file[i]);
        const auto up = u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u;
        if (up != static_cast<unsigned char>(prefix[i])) return false;
    }
    return true;
}

bool isLetter(char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool writeOutput(const char* file, const std::uint8_t* bytes, std::int32_t size) {
    std::FILE* out = std::fopen(file, "wb");
    if (!out) return false;
    // The one write goes straight to the file: no stream buffer to set up,
    // fill and flush for it.
    std::setvbuf(out, nullptr, _IONBF, 0);
    bool whole = std::fwrite(bytes, 1, static_cast<std::size_t>(size), out) == static_cast<std::size_t>(size);
    if (std::fclose(out) != 0) whole = false;
    return whole;
}

void walkDisk(std::int32_t index) {
    image.selectDisk(index);
    image.setSectorRange(1, kSectorsPerTrack);
    // A disk whose directory reads short lists nothing left from the
    // previous disk.
    std::memset(directory, 0, sizeof directory);
    image.readSectors(0, 0, 0, 9, kSizeCode, directory, kDirectorySize);

    for (std::int32_t j = 1; j < kEntries; ++j) {
        const std::uint8_t* entry = directory + j * kEntrySize;
        if (entry[0] == 0x00 || entry[0] == kAtSign) continue;
        assembleName(entry, name);
        const auto first = static_cast<std::int32_t>(le16(entry + 12));
        const auto last = static_cast<std::int32_t>(le16(entry + 14));
        const std::int32_t track = first / kSectorsPerTrack;
        const std::int32_t r = first % kSectorsPerTrack + 1;
        // -65,534 to 65,536 sectors: the byte count fits 32 bits either way.
        const std::int32_t size = (last - first + 1) * kSectorSize;
        say::report(name, track, r, size);
        extractFile(name, track, track / 2, track % 2, r, kSizeCode, 0, size);
    }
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
    auto upper = [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return static_cast<char>(u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u);
    };
    auto is = [&](const char* device) {
        const std::size_t length = std::strlen(device);
        if (length != stem) return false;
        for (std::size_t i = 0; i < length; ++i) {
            if (upper(file[i]) != device[i]) return false;
        }
        return true;
    };
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (is(device)) return true;
    }
    // COM1 to COM9 and LPT1 to LPT9, the superscript digits 1, 2, 3 of code
    // page 1252 included.
    if (stem == 4 && (beginsWith3(file, "COM") || beginsWith3(file, "LPT"))) {
        const auto digit = static_cast<unsigned char>(file[3]);
        return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

bool isPlainName(const char* file) {
    if (!file || file[0] == '\0') return false;
    if (std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0) return false;
    if (isLetter(file[0]) && file[1] == ':') return false;  // a drive prefix on every host
    for (const char* p = file; *p != '\0'; ++p) {
        if (*p == '/') return false;
#if defined(_WIN32)
        // A backslash is a separator there, and a colon anywhere names a
        // hidden stream of another file ("AB:C" writes into "AB").
        if (*p == '\\' || *p == ':') return false;
#endif
    }
#if defined(_WIN32)
    // A device swallows the bytes or blocks (NUL, COM1): never a file.
    if (isDeviceName(file)) return false;
#endif
    return true;
}

bool extractFile(const char* file, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                 std::int32_t n, std::int32_t offset, std::int32_t size) {
    if (size <= 0) {
        say::sizeZero(file);
        return false;
    }
    const std::int64_t wanted = std::int64_t{offset} + size;
    if (offset < 0 || wanted > kTransferSize) return false;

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
        return false;
    }
    if (!isPlainName(file)) {
        say::unsafeName(file);
        return false;
    }
    if (!writeOutput(file, transfer + offset, size)) {
        say::cannotWrite(file);
        outputFailed = true;
        return false;
    }
    if (found < size) say::partial(file, found, size);
    return true;
}

Outcome extractImage(const char* path) {
    outputFailed = false;
    if (!path || !image.open(path)) {
        say::cannotOpen();
        return Outcome::cannotOpen;
    }
    const std::int32_t disks = image.diskCount();
    for (std::int32_t i = 0; i < disks; ++i) walkDisk(i);
    return outputFailed ? Outcome::outputFailed : Outcome::done;
}

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusUsage = 1;
constexpr int kStatusCannotOpen = 1;
constexpr int kStatusWrite = 2;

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
#ifdef SIGXFSZ
    // Past a file-size limit a write then fails and is reported, instead of
    // the signal ending the program halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    int status = kStatusUsage;
    if (argc != 2) {
        printUsage(argc > 0 ? argv[0] : nullptr);
    } else {
        status = statusOf(extractImage(argv[1]));
    }
    // A report that never reached standard output is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kStatusWrite;
    return status;
}

}  // namespace d88extract
