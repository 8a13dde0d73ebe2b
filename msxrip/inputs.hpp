// What each named input is: a D88 image, a raw 2DD dump, or something
// msxrip refuses, and why. Told from the file's type, size and first bytes
// alone, before anything is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace msxrip {

namespace fs = std::filesystem;

enum class InputKind {
    d88,         // taken as a D88 image
    raw,         // a raw double-sided 2DD dump (dsk2d88 wraps it first)
    missing,     // no such file
    unreadable,  // its type, size or first bytes can't be read
    folder,
    notRegular,  // a device, a FIFO, a socket
    empty,
    archive,     // a zip, gzip, 7z, RAR or LHA archive (see `archive`)
    rawOtherSize,  // a whole number of sectors that isn't a 2DD dump (see `size`)
};

struct InputVerdict {
    InputKind kind = InputKind::d88;
    const char* archive = nullptr;  // "a zip", "an LHA", ... for InputKind::archive
    std::uint64_t size = 0;         // the file's size, where it was read
};

bool refused(const InputVerdict& verdict);

// The archive formats people pack disk images in, by their first bytes
// (at least kHeadSize of them, zeros past the file's end): "a zip", "a
// gzip", "a 7z", "a RAR", "an LHA"; nullptr for none.
constexpr std::size_t kHeadSize = 32;
const char* archiveKind(const unsigned char (&head)[kHeadSize]);

// The verdict on a regular file of `size` bytes whose first bytes are
// `head` (zeros past the file's end): empty, an archive, a raw dump or a
// D88 image. classifyInput gives it once it has read them.
InputVerdict classifyHead(const unsigned char (&head)[kHeadSize], std::uint64_t size);

// Reads the input at `path` as far as its verdict needs.
InputVerdict classifyInput(const fs::path& path);

// A results folder of msxrip's own: one that holds a manifest.json which
// is an msxrip manifest.
bool isResultsFolder(const fs::path& folder);

// What lies below a folder named as an input: every regular file, by the
// folder's name as given joined with its path inside (the host's separator
// between parts),
// in byte order of those paths, each folder's files before its subfolders'.
// Results folders of msxrip's own are passed over whole, and so are
// symbolic links (never followed, so that no walk goes round for ever).
struct FolderFiles {
    std::vector<std::string> files;
    std::size_t resultsFolders = 0;
    std::size_t others = 0;  // links, devices and the like
    bool unreadable = false;  // some folder below could not be listed
};
FolderFiles filesBelow(const std::string& given);
// Whether a name (the last part of a path) is a run's temporary folder or
// lock file, passed over wherever it is found or named, uncounted.
bool isRunsOwn(const std::string& name);

// One image msxrip takes.
struct Image {
    std::string name;     // as given (the sample: sample.d88): in messages and the manifest
    fs::path path;
    std::string heading;  // the file name alone, in the programs' headings
    bool raw = false;
    fs::path folder;         // its results folder
    std::string folderName;  // that folder as shown
};

// The image as named on the command line.
Image namedImage(const std::string& given);

// The sample from the runner's home: ../share/msxrip/sample.d88 or
// sample.d88 beside it; nothing when neither is there.
std::optional<Image> sampleImage(const fs::path& home);

}  // namespace msxrip
