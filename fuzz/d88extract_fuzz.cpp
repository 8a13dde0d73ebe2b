// d88extract's directory walk and extraction on an arbitrary image, in
// memory: the image is a memory stream (fmemopen), the files go to an
// output that keeps each one's name, size and the pieces handed to it, so
// that no run reads or writes a file on disk. The walk, the reads, the
// checks of every entry and the writing of each file in pieces (the blocks
// of zeros passed over) are the program's own; only the last step, the
// file system, is replaced. Like the file-size limit a disk run had, a
// file past kFileSizeLimit fails to write (the write that crosses it gets
// the bytes up to it), so the failure path and its retry stay fuzzed.
//
// The report and the warnings are made as ever and printed into a stream
// that drops them (fuzzkit::discardStream), so that d88extract's flush of
// stdout before each line on stderr costs no system call.
//
// What a run costs: a game image of 20 KB about 60 us; an image whose
// directory lists every entry (319 a disk) on each of 64 disks, 20,000
// files of 32 MiB each as claims-and-loops does, about 40 ms, since every
// listed file is checked, read (the same sectors, taken again from the
// transfer buffer), reported and written in blocks of 4 KiB, about 2 us a
// file under the sanitizers. Such inputs stay in the corpus; the fuzzer
// picks them less often (fuzz/targets.sh). An image of 64 disks (a quarter
// of a grown corpus) costs each disk its selection, its directory of 10
// sectors read and cleared, and its 319 entries looked at, so that such
// inputs set much of the pace. The output's checks of every piece and name
// are the harness's own, compiled without comparison tracing; a block of
// zeros is looked for eight bytes at a time. In the product's code every
// comparison, and every check the sanitizers add (a pointer's overflow, an
// index's bounds), is a call into libFuzzer's hooks: the report and
// warning lines are put together with a test only for names, the names
// copied and searched through the C library.
//
// Checks beyond the sanitizers: the image always opens; only plain names
// of 12 bytes at most are made, never the image's own name
// ("image.d88", which the output takes for the image file); pieces come at
// growing offsets, none holding a whole 4 KiB block of zeros; each file
// written whole is a whole number of sectors, at most 65,536 of them.
//
// Cost bounds, as findings (abort with a message) rather than timeouts,
// both linear in the input's size n:
// - record headers examined <= kRecordsPerHeader * (n / 16 + kRecordsSlack):
//   a record header is 16 bytes; D88Image keeps the records it walked in
//   runs by file position, reads a header when it makes or walks on a run,
//   and keeps at most kRuns (328) runs, so no header is read more than once
//   for each run that can hold it (a walk that comes into the middle of
//   another's records holds them again) unless runs are dropped past their
//   budget of 262,140 records; the slack covers the first header of every
//   track of every disk (64 x 164).
// - bytes written <= kBytesPerInputByte * n + kBytesSlack (what the output
//   takes, a failed piece's bytes up to the file's limit included): no
//   file can take more than the sector data the image holds, 164 times
//   over (every track table entry may lead to the same records), each
//   512-byte sector shown in at most one 4 KiB block (8 times its size),
//   for each of at most 64 x 319 listed files; the slack is one block and
//   the last byte for each of them; a file that fails is cut at its limit
//   (256 KiB), well below that.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "d88extract.hpp"
#include "d88memory_output.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzzd88::MemoryOutput;
constexpr std::uint64_t kBlock = 4096;

constexpr std::uint64_t kRecordsPerHeader = 2 * 164;
constexpr std::uint64_t kRecordsSlack = 64 * 164;
constexpr std::uint64_t kFiles = 64 * 319;
constexpr std::uint64_t kBytesPerInputByte = kFiles * 164 * 8;
constexpr std::uint64_t kBytesSlack = kFiles * (kBlock + 1);

using fuzzd88::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzkit::quietStdout();
    std::FILE* f = fuzzkit::memoryStream(data, size);
    if (!f) std::abort();
    MemoryOutput output;
    const std::uint64_t before = d88extract::recordsExamined();
    // The report and the warnings are made and printed as ever, into a
    // stream that drops them: d88extract flushes stdout before each line
    // on stderr, which on a real stream is a system call for every
    // warning. libFuzzer and the sanitizers keep the real standard error.
    std::FILE* const out = stdout;
    std::FILE* const err = stderr;
    stdout = fuzzkit::discardStream();
    stderr = fuzzkit::discardStream();
    const d88extract::Outcome outcome = d88extract::extractImage(f, output);
    stdout = out;
    stderr = err;
    const std::uint64_t records = d88extract::recordsExamined() - before;
    check(outcome != d88extract::Outcome::cannotOpen, "the image opens");

    const std::uint64_t n = size;
    if (records > kRecordsPerHeader * (n / 16 + kRecordsSlack)) {
        std::fprintf(stderr, "cost bound passed: %llu record headers examined for an input of %llu bytes\n",
                     static_cast<unsigned long long>(records), static_cast<unsigned long long>(n));
        std::abort();
    }
    if (output.bytesWritten > kBytesPerInputByte * n + kBytesSlack) {
        std::fprintf(stderr, "cost bound passed: %llu bytes written for an input of %llu bytes\n",
                     static_cast<unsigned long long>(output.bytesWritten), static_cast<unsigned long long>(n));
        std::abort();
    }
    return 0;
}
