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

namespace d88extract {

// The largest file a directory can state: 65,536 sectors of 512 bytes.
constexpr std::int32_t kTransferSize = 65536 * 512;

enum class Outcome {
    done,          // every disk was walked and every output written whole
    cannotOpen,    // the image file could not be opened (message printed)
    outputFailed,  // every disk was walked; some output could not be written
};

// Prints the usage line, with the program's invocation name, on stderr.
void printUsage(const char* invocation);

// Opens the image file in the image object and extracts every listed file
// of every disk, printing a report line for each on stdout and a warning or
// error line on stderr for each file not written whole.
Outcome extractImage(const char* path);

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
// is refused at once (the directory walk never asks for it).
FileOutcome extractFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                        std::int32_t n, std::int32_t offset, std::int32_t size);

// True for a name (its bytes, as the directory gives them) that may be
// created in the current directory: not empty, not "." or "..", no "/", no
// drive prefix; on Windows also not only full stops, no device name, and
// no longer than a directory's 12 bytes. A "\" or a ":" is no separator:
// where names are text they have their own characters
// (common/diskname.hpp), which is the name the file gets.
bool isPlainName(const char* name);

// True for a name, as Windows reads it (UTF-8), that Windows takes as a
// device whatever the folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to
// COM9, LPT1 to LPT9 (and with the superscript digits ¹ ² ³), in any letter
// case, with or without an extension. Only Windows refuses them.
bool isDeviceName(const char* name);

// The whole program, as main runs it: d88extract IMAGE.d88. Returns the exit
// status. Callable in-process too, any number of times.
int run(int argc, char** argv);

}  // namespace d88extract
