/*
 * Sorts what the user names into images to take and inputs to refuse, and finds the images inside
 * a named folder. A single path goes from its file type to its size and first bytes; classifyInput
 * does the reading and classifyHead decides from the bytes alone. A folder goes through a
 * recursive walk that gathers names, passing over msxrip's own leftovers and results folders. The
 * walk doesn't classify what it finds. Nothing here writes to disk, and failures come back as
 * verdicts, flags or empty results.
 */
#include "inputs.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/bytes.hpp"
#include "d88layout.hpp"
#include "dsk2d88.hpp"
#include "folders.hpp"
#include "layout.hpp"
#include "manifest.hpp"
#include "names.hpp"

namespace msxrip {

namespace {

constexpr char kSampleName[] = "sample.d88";

}  // namespace

bool refused(const InputVerdict& verdict) {
    return verdict.kind != InputKind::d88 && verdict.kind != InputKind::raw;
}

const char* archiveKind(const unsigned char (&h)[kHeadSize]) {
    if (h[0] == 'P' && h[1] == 'K' &&
        ((h[2] == 3 && h[3] == 4) || (h[2] == 5 && h[3] == 6) || (h[2] == 7 && h[3] == 8))) {
        return "a zip";
    }
    if (h[0] == 0x1F && h[1] == 0x8B) return "a gzip";
    if (h[0] == '7' && h[1] == 'z' && h[2] == 0xBC && h[3] == 0xAF && h[4] == 0x27 && h[5] == 0x1C) return "a 7z";
    if (h[0] == 'R' && h[1] == 'a' && h[2] == 'r' && h[3] == '!' && h[4] == 0x1A && h[5] == 0x07) return "a RAR";
    // An LHA header: its method, "-lh5-" and the like, at byte 2.
    if (h[2] == '-' && h[3] == 'l' && (h[4] == 'h' || h[4] == 'z') && h[6] == '-') return "an LHA";
    return nullptr;
}

InputVerdict classifyInput(const fs::path& path) {
    InputVerdict v;
    auto verdict = [&](InputKind kind) {
        v.kind = kind;
        return v;
    };
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // Asked before ec, since a missing file may set ec as well and would then read as unreadable.
    if (st.type() == fs::file_type::not_found) return verdict(InputKind::missing);
    if (ec || !fs::status_known(st)) return verdict(InputKind::unreadable);
    if (fs::is_directory(st)) return verdict(InputKind::folder);
    // Settled before the open below, which could block on a FIFO.
    if (!fs::is_regular_file(st)) return verdict(InputKind::notRegular);
    const std::uintmax_t size = fs::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) return verdict(InputKind::unreadable);
    v.size = size;
    unsigned char head[kHeadSize] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A file shorter than the head sets eof and fail but not bad, so it passes, with zeros left
    // after its last byte.
    if (in.bad()) return verdict(InputKind::unreadable);
    return classifyHead(head, size);
}

InputVerdict classifyHead(const unsigned char (&head)[kHeadSize], std::uint64_t size) {
    InputVerdict v;
    auto verdict = [&](InputKind kind) {
        v.kind = kind;
        return v;
    };
    v.size = size;
    if (size == 0) return verdict(InputKind::empty);
    // Archives come before the size rules, so a zip that happens to fill whole sectors is still
    // named as a zip.
    if ((v.archive = archiveKind(head))) return verdict(InputKind::archive);
    // The exact dump size wins over a D88-looking head, which is looked at only below.
    if (size == dsk2d88::kDumpSize) return verdict(InputKind::raw);
    // A whole number of sectors is a raw dump, unless it begins as a D88
    // image does (a disk size of at least its header's).
    const bool d88Header = size >= kHeadSize && common::le32s(head + d88layout::kDiskSizeField) >= d88layout::kHeaderSize;
    if (size % dsk2d88::kDumpSectorSize == 0 && !d88Header) return verdict(InputKind::rawOtherSize);
    // What is left over, not a proven image: any odd-sized file without an archive's signature
    // ends here.
    return verdict(InputKind::d88);
}

bool isRunsOwn(const std::string& name) { return isPartialName(name) || isLockName(name); }

bool isResultsFolder(const fs::path& folder) {
    const fs::path manifest = folder / kManifestName;
    std::error_code ec;
    // A manifest that is a symbolic link doesn't count; a failed look gives a type that isn't
    // regular, so ec needs no test.
    if (!fs::is_regular_file(fs::symlink_status(manifest, ec))) return false;
    const auto text = readWhole(manifest);
    return text && listedOutputs(*text).has_value();
}

namespace {

// Names found below a folder are joined as the host writes paths, so that
// they read as the user would type them.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool endsInSeparator(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == kSeparator);
}

void walk(const fs::path& folder, const std::string& named, FolderFiles& found) {
    std::error_code ec;
    std::vector<std::pair<std::string, fs::path>> entries;  // narrow name, path
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.emplace_back(hostName(it->path().filename()), it->path());
    }
    // A failed increment also ends the loop, so ec is looked at here for both; the names listed so
    // far are dropped, and the caller goes on with its other folders.
    if (ec) {
        found.unreadable = true;
        return;
    }
    std::sort(entries.begin(), entries.end());
    std::vector<std::pair<std::string, fs::path>> folders;
    for (const auto& [name, path] : entries) {
        // What a run of msxrip's writes beside a results folder as it
        // goes (or left, cut short): none of it is an image to take.
        if (isRunsOwn(name)) continue;
        // The link itself is looked at, not its target, so links fall to the last branch, as does
        // an entry whose type can't be read.
        const fs::file_status st = fs::symlink_status(path, ec);
        if (fs::is_regular_file(st)) {
            found.files.push_back(named + name);
        } else if (fs::is_directory(st)) {
            // Kept until this folder's files are listed: with a/x.d88 and b.d88, b.d88 comes
            // first.
            folders.emplace_back(name, path);
        } else {
            ++found.others;
        }
    }
    for (const auto& [name, path] : folders) {
        if (isResultsFolder(path)) {
            ++found.resultsFolders;
        } else {
            walk(path, named + name + kSeparator, found);
        }
    }
}

}  // namespace

// Both "games" and "games/" give "games/Disk1.d88" where the separator is "/". The named folder
// itself isn't tested for being a results folder, only those below it.
FolderFiles filesBelow(const std::string& given) {
    FolderFiles found;
    walk(hostPath(given), endsInSeparator(given) ? given : given + kSeparator, found);
    return found;
}

Image namedImage(const std::string& given) {
    Image im;
    im.name = given;
    im.path = hostPath(given);
    im.heading = hostName(im.path.filename());
    return im;
}

std::optional<Image> sampleImage(const fs::path& home) {
    // Without this, an empty home would make both candidates relative to the current folder.
    if (home.empty()) return std::nullopt;
    for (const fs::path& candidate : {home / ".." / "share" / "msxrip" / kSampleName, home / kSampleName}) {
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(candidate, ec))) continue;
        Image sample;
        sample.path = candidate;
        sample.name = sample.heading = kSampleName;
        return sample;
    }
    return std::nullopt;
}

}  // namespace msxrip
