// bgmsediv's division of the sound archive BGMSE.DB2 into its sixteen
// section files, callable from a test or a fuzz target as well as from main.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "decoder.hpp"

namespace divider {

// The archive's name, as bgmsediv opens it and msxrip copies it for it.
constexpr char kArchiveName[] = "BGMSE.DB2";

enum class Outcome {
    done,           // "complete." and every section was whole
    endBelowStart,  // "complete.", but a section ended below its start
    cannotOpen,     // no archive (message printed)
    failed,         // an output not written whole, or no memory (message
                    // printed); the sections after it were not divided
};

// One section file as the division writes it: the bytes go through the
// decoder's sink (a copied section as one block), then the file is closed.
class SectionFile : public decoder::RunSink {
public:
    virtual ~SectionFile() = default;
    // True once a write has come short.
    virtual bool failed() const = 0;
    // Ends the file; false when bytes written before did not all reach it
    // (a buffered tail that no longer fits, say).
    virtual bool close() = 0;
};

// Where the section files go. The division asks for each by name, in turn,
// and writes it whole before it asks for the next. bgmsediv makes files in
// the current directory; a fuzz target keeps them in memory, so that the
// same division, decoder and checks run at the speed of memory.
class Outputs {
public:
    // The named file, created empty (replacing any of the name); null when
    // it cannot be made.
    virtual std::unique_ptr<SectionFile> create(const char* name) = 0;

protected:
    ~Outputs() = default;
};

// Divides the archive in the current directory: prints the banner, a report
// line per section (and the decode line of section 14) and "complete.", and
// writes BGMSE_00.BGM to BGMSE_15.BGM with BGMSE_14.BIN for section 14.
// Standard output is left unflushed.
Outcome divideArchive();

// The buffer a section is read into, kept from one section to the next
// and grown only for a longer one. Bytes from `zeroFrom` on are known to be
// zero, so that a section the archive holds only the start of clears only
// what an earlier section left there, not its whole length again.
struct SectionBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t capacity = 0;
    std::uint32_t zeroFrom = 0;
};

// The same division of an archive already open for reading (null: none
// could be opened, which is reported as bgmsediv reports it) into
// `outputs`. The stream is read from its start and left open.
Outcome divideArchive(std::FILE* archive, Outputs& outputs);
// The same, reading the sections into `buffer`: one who divides many
// archives keeps it from one to the next, and allocates and clears it once.
Outcome divideArchive(std::FILE* archive, Outputs& outputs, SectionBuffer& buffer);

// The name the archive is opened under: "BGMSE.DB2" where an entry of that
// exact name exists (whatever it is: one that is not a regular file is then
// refused); otherwise the first name in byte order, in the current directory,
// of a regular file (or a symlink to one) that equals it ignoring ASCII
// letter case; otherwise "BGMSE.DB2" again (which then fails to open).
std::string archiveName();

// The whole program bgmsediv, as main runs it (arguments are ignored):
// divideArchive, then standard output flushed and checked. Returns the exit
// status. Callable in-process too, any number of times.
int run(int argc, char** argv);

}  // namespace divider
