// d88extract's work, apart from main so that a test or a fuzz target can run
// it in the same process: walk the game's directory on every disk of a D88
// image file and write each listed file into the current directory.
//
// Everything lives in storage of static duration: the one image object
// (reopened by each extraction and closed at its end, and at exit by its
// destructor), the directory, transfer and name buffers. Nothing else is
// allocated but the image object's track index (1 MiB at most), on its
// first read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "d88layout.hpp"
#include "d88listing.hpp"

namespace common {
struct FileId;
}

namespace d88extract {

// The largest file a directory can state: 65,536 sectors of 512 bytes.
constexpr std::int32_t kTransferSize = 65536 * d88layout::kSectorSize;

enum class Outcome {
    done,          // every disk was walked and every output written whole
    cannotOpen,    // the image file could not be opened (message printed)
    outputFailed,  // every disk was walked; some output could not be written
};

// Prints the usage line, with the program's invocation name, on stderr.
void printUsage(const char* invocation);

// Where the extracted files go: files of the current directory, unless a
// caller (a fuzz target) keeps them elsewhere. A file is handed over as
// pieces at growing offsets; the bytes between pieces are zero and are not
// handed over, so that a file system can leave holes there. The last piece
// always ends where the file does. Every name an output is handed is the
// host's name of the file (common/diskname.hpp).
class Output {
public:
    // Whether `name` is the image file being read, which no output may
    // replace.
    virtual bool isImage(const char* name) = 0;
    // Makes (or replaces) the file `name`, empty. False when it cannot be
    // made.
    virtual bool create(const char* name) = 0;
    // Writes `count` bytes at `offset` of the file made last, past the end
    // of the piece before; after a failed piece, the rest of the file from
    // the end of the last whole piece on. False when not every byte reached
    // it.
    virtual bool writeAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) = 0;
    // Ends the file made last, after every piece or after a failed one.
    // False when it did not end whole.
    virtual bool finish() = 0;
    // Which file `name` is, once made: how two names that the host takes
    // for one file are found. An output that knows no such thing (one in
    // memory) says false.
    virtual bool identify(const char* name, common::FileId& id) {
        (void)name;
        (void)id;
        return false;
    }

protected:
    ~Output() = default;
};

// Opens the image file in the image object and extracts every listed file
// of every disk into the current directory, printing a report line for each
// on stdout and a warning or error line on stderr for each file not written
// whole.
Outcome extractImage(const char* path);

// The same for an image already open for binary reading, which the image
// object takes over (and closes at the end), the files going to `output`.
// cannotOpen, with its message, for a null stream.
Outcome extractImage(std::FILE* file, Output& output);

// What became of one listed file.
enum class FileOutcome {
    written,      // written whole (a warning when the sectors ran short)
    notWritten,   // refused or not found, with its warning; no failure
    writeFailed,  // the output could not be made or written whole
};

// Reads offset + size bytes of the sector run that starts at track index
// `track`, sector C/H/R/N of the image object's selected disk, and writes the
// `size` bytes from `offset` on to the file `name` in the current directory.
// Returns what became of it. No file is made when the first sector is
// missing, the size is 0 or below, or the name is not a plain name of the
// current directory; each case prints its warning. The file's name is the
// host's name for `name` (common/diskname.hpp). When the file it made is one
// that an earlier entry of another name made in this extraction (the host
// takes both names for one file), it warns, naming both. A run that breaks off
// still gives a file of `size` bytes, zero where no sector supplied them. offset + size beyond kTransferSize, or a negative offset,
// is refused at once (the directory walk never asks for it). Should no
// memory for its sectors be had, it says it cannot write the file.
FileOutcome extractFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                        std::int32_t n, std::int32_t offset, std::int32_t size);

// isPlainName and isDeviceName: d88listing.hpp.

// The record headers that the image object's walks have read since the
// program started: what the sector lookups cost, for a fuzz target's bound.
std::uint64_t recordsExamined();

// The whole program, as main runs it: d88extract IMAGE.d88. Returns the exit
// status. Callable in-process too, any number of times.
int run(int argc, char** argv);

}  // namespace d88extract
