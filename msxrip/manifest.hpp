// A results folder's record of itself: manifest.json (what went in, what
// came out and what ran) and SHA256SUMS (in the format of sha256sum, so
// that `sha256sum -c SHA256SUMS` in the folder checks every file).
//
// manifest.json, keys in byte order, no time stamps, so that one image gives
// the same manifest on every host:
//   format   "msxrip manifest 1"
//   version  the toolkit's version
//   image    {name (as given), size, sha256, kind ("d88" or "raw")}
//   outputs  [{path, size, sha256, program, source}], sorted by path; path
//            is inside the folder, "/" between its parts
//   runs     [{program, folder, args, status, warnings}], in the order run
// JSON text is UTF-8: a name that is not UTF-8 shows with U+FFFD for its
// odd bytes, and its exact bytes follow in hex under the same key plus
// "_hex" (path_hex, source_hex, name_hex).
// An extracted file's name (extracted/FILE, cut/FILE/ in paths, sources and
// args) is the bytes of its directory entry on every host, also where the
// file itself is named by their text (names.hpp's extractedName).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace msxrip {

constexpr char kManifestName[] = "manifest.json";
constexpr char kSumsName[] = "SHA256SUMS";

struct OutputEntry {
    std::string path;  // narrow bytes, "/" between parts
    std::uint64_t size = 0;
    std::string sha256;
    std::string program;
    std::string source;
};

struct RunEntry {
    std::string program;
    std::string folder;  // where it ran, inside the results folder ("." for the folder itself)
    std::vector<std::string> args;
    int status = 0;
    std::vector<std::string> warnings;
};

struct ImageEntry {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;
    std::string kind;
};

struct Manifest {
    std::string version;
    ImageEntry image;
    std::vector<OutputEntry> outputs;
    std::vector<RunEntry> runs;
};

// The text of manifest.json (outputs sorted by path here), from a manifest
// whose paths are the host's names of the files.
std::string manifestText(const Manifest& manifest);
// The same text through the JSON library's document tree: slower, the
// reference manifestText is tested against.
std::string manifestTextByLibrary(Manifest manifest);

// The outputs an earlier manifest lists (path, as the host names the file,
// size and sha256 filled in); nothing when the text is not an msxrip
// manifest.
std::optional<std::vector<OutputEntry>> listedOutputs(const std::string& text);

// Whose run an earlier manifest records: the toolkit's version and the
// image's SHA-256; nothing when the text is not an msxrip manifest or
// lacks either.
struct RecordedRun {
    std::string version;
    std::string imageSha256;
};
std::optional<RecordedRun> recordedRun(const std::string& text);

// Both from one reading of the text: nothing when it is not an msxrip
// manifest; the run where it records one.
struct ManifestRecord {
    std::vector<OutputEntry> outputs;
    std::optional<RecordedRun> run;
};
std::optional<ManifestRecord> readManifest(const std::string& text);

// The same through the JSON library's document tree: slower, the
// reference the reader above is tested against. (manifest_reader.cpp, with
// the reader.)
std::optional<ManifestRecord> readManifestByLibrary(const std::string& text);

// A path as an earlier manifest records it (an extracted file's name by
// its entry's bytes), as the host names the file: where names are bytes,
// the path itself, moved through.
std::string hostPathOf(std::string recorded);

// One SHA256SUMS line per entry of `entries` and `more` (path and sha256),
// all sorted by path together.
std::string sumsText(const std::vector<OutputEntry>& entries, const std::vector<OutputEntry>& more = {});

}  // namespace msxrip
