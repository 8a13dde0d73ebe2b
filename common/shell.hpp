// The program shell, the one way every program of the toolkit meets the
// system: the signals that would end it halfway through an output, the report
// on standard output checked at the end, the input file tested before it is
// opened and held by a handle that closes it, an output file made in one
// piece, and 64-bit file positions.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace common {

// Past a file-size limit, or once the reader of a pipe on standard output
// has gone (`| head -1`), a write then fails and is reported, instead of the
// signal ending the program halfway through a file, its report lines and
// its later files still unwritten.
inline void ignoreWriteSignals() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Flushes standard output; false when any of the report failed to reach it.
inline bool stdoutWhole() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

// Runs a program's body (which returns its exit status) in the shell: the
// signals set, then standard output flushed and checked, since a report that
// never reached the console is a failure too: `stdoutFailed` is returned then.
template <class Body>
int runShell(int stdoutFailed, Body&& body) {
    ignoreWriteSignals();
    const int status = body();
    return stdoutWhole() ? status : stdoutFailed;
}

// What a path names, symlinks followed.
enum class PathKind { absent, regularFile, directory, other };

inline PathKind pathKind(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0) return PathKind::absent;
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return PathKind::regularFile;
    case S_IFDIR: return PathKind::directory;
    default: return PathKind::other;
    }
}

// An input that is there but is not a regular file (a symlink to one is
// fine) is refused before it is opened: opening a FIFO with no writer blocks
// for ever, a device such as /dev/zero has no length to seek to, Windows
// cannot open a directory at all, and on Linux an open directory reads
// nothing or seeks to an enormous "length". A path that is not there is left
// to the open, which then fails.
inline bool refusedInput(const char* path) {
    const PathKind kind = pathKind(path);
    return kind == PathKind::directory || kind == PathKind::other;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
// An open stream that closes itself, so no path out of a function has to.
// Where the close must be checked (an output), use closeWhole.
using File = std::unique_ptr<std::FILE, FileCloser>;

inline File openRead(const char* path) { return File(std::fopen(path, "rb")); }

// Closes the stream; false when the close failed (buffered bytes that did not
// reach the file).
inline bool closeWhole(File& file) { return std::fclose(file.release()) == 0; }

// Creates (or replaces) the file and writes `count` bytes to it. Unbuffered,
// they go to the file in one write of their own, whatever their length, and
// no stream buffer is set up for them. True when the file was made and every
// byte reached it; nothing is written through a stream that did not open.
inline bool writeFile(const char* name, const std::uint8_t* bytes, std::size_t count) {
    File out(std::fopen(name, "wb"));
    if (!out) return false;
    std::setvbuf(out.get(), nullptr, _IONBF, 0);
    bool whole = count == 0 || std::fwrite(bytes, 1, count, out.get()) == count;
    if (!closeWhole(out)) whole = false;
    return whole;
}

// A position can pass 2 GiB, and long is 32 bits on some hosts.
inline bool seekTo(std::FILE* f, std::int64_t offset) {
#if defined(_WIN32)
    if (offset < 0) return false;
    return _fseeki64(f, offset, SEEK_SET) == 0;
#else
    // Where off_t is 32 bits, a position past its range is not reached.
    if (offset < 0 || offset > static_cast<std::int64_t>(std::numeric_limits<off_t>::max())) return false;
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The stream's length, found by seeking to the end and back to the start with
// a 64-bit position, so that a file of 4 GiB + 512 bytes is not taken for one
// block. -1 for a stream that has no length (a pipe).
inline std::int64_t streamLength(std::FILE* f) {
#if defined(_WIN32)
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    const std::int64_t end = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    const auto end = static_cast<std::int64_t>(ftello(f));
#endif
    if (!seekTo(f, 0)) return -1;
    return end;
}

}  // namespace common
