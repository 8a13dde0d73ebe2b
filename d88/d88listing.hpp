// The game's directory on every disk of a D88 image, as facts: each listed
// entry's name bytes, where it starts, its size, and whether and why
// d88extract will not write it. d88extract prints its report from this walk
// and extracts what it lists; msxrip and the page call it to learn what an
// image holds, so that no part reads another's report lines.
//
// The walk allocates nothing: it hands each entry to a visitor.
#pragma once

#include <cstdint>

#include "d88image.hpp"
#include "d88layout.hpp"

namespace d88extract {

// name (8), full stop, extension (3), terminating zero
constexpr std::size_t kEntryNameSize = 8 + 1 + 3 + 1;

// Whether d88extract writes a listed entry, and if not, why. A file whose
// first sector is there but whose run breaks off is still written (the
// rest is zero), so it is `written` here.
enum class Verdict {
    written,     // d88extract makes the file (unless it is the image itself)
    sizeZero,    // last sector before the first: "size 0 or below"
    notFound,    // the first sector is not on the disk: "first sector not found"
    unsafeName,  // not a plain name of the current folder on this host: "unsafe name"
};

struct ListedEntry {
    std::int32_t disk = 0;         // the disk's index in the image, from 0
    std::int32_t slot = 0;         // the directory entry's index, 1 to 319
    char name[kEntryNameSize] = {};  // the name's bytes as assembled, zero-terminated
    // The name field's first byte is a blank: the name is the extension
    // alone (".BIN") or nothing, where a name of its own may also begin
    // with a full stop.
    bool blankName = false;
    std::int32_t firstSector = 0;  // logical sector, 0 to 65,535
    std::int32_t lastSector = 0;   // logical sector, inclusive
    std::int32_t track = 0;        // the track index the report shows (firstSector / 9)
    std::int32_t r = 0;            // the sector number the report shows (firstSector % 9 + 1)
    std::int32_t size = 0;         // (last - first + 1) * 512, may be 0 or below
    Verdict verdict = Verdict::written;
};

// The directory's bytes, read whole (d88layout.hpp).
constexpr std::int32_t kDirectorySize = d88layout::kDirectorySize;

class EntryVisitor {
public:
    // Called for each listed entry, in the directory's order. The image's
    // selected disk is the entry's own while it runs, so the visitor may
    // read the entry's sectors.
    virtual void entry(const ListedEntry& listed) = 0;

protected:
    ~EntryVisitor() = default;
};

// Selects disk `disk` of the open image, reads its directory into
// `directory` (the caller's storage, so that the walk allocates nothing and
// two walks share no state; nothing else writes into it while the walk
// runs) and hands every listed entry to `visitor`.
void listDisk(D88Image& image, std::int32_t disk, std::uint8_t (&directory)[kDirectorySize], EntryVisitor& visitor);

// listDisk for every disk the image indexes, in order.
void listImage(D88Image& image, std::uint8_t (&directory)[kDirectorySize], EntryVisitor& visitor);

// True for a name (its bytes, as the directory gives them) that may be
// created in the current directory: not empty, not "." or "..", no "/", no
// drive prefix; on Windows also not only full stops, no device name, and
// no longer than a directory's 12 bytes. A "\" or a ":" is no separator:
// where names are text they have their own characters
// (common/diskname.hpp), which is the name the file gets. A listed entry
// whose name fails it is `unsafeName`.
bool isPlainName(const char* name);

// True for a name, as Windows reads it (UTF-8), that Windows takes as a
// device whatever the folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to
// COM9, LPT1 to LPT9 (and with the superscript digits ¹ ² ³), in any letter
// case, with or without an extension. Only Windows refuses them.
bool isDeviceName(const char* name);

}  // namespace d88extract
