#include "contents.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/windows.hpp"
#include "d88image.hpp"
#include "d88layout.hpp"
#include "d88write.hpp"

namespace msxrip {

namespace {

static_assert(kDiskSectors == d88layout::kTracks * d88layout::kSectorsPerTrack, "every track the table holds");

class Collect : public d88extract::EntryVisitor {
public:
    explicit Collect(ImageContents& contents) : contents_(contents) {}
    void entry(const d88extract::ListedEntry& listed) override {
        contents_.entries.push_back(
            {listed.disk, listed.slot, listed.name, listed.blankName, listed.firstSector, listed.lastSector, listed.size,
             listed.verdict});
    }

private:
    ImageContents& contents_;
};

// Whether the selected disk has a track whose table entry leads to a whole
// record header inside the file.
bool holdsSectors(D88Image& image) {
    std::uint8_t id[4];
    for (std::int32_t track = 0; track < d88layout::kTracks; ++track) {
        if (image.readSectorIds(track, id, sizeof id) > 0) return true;
    }
    return false;
}

// Its buffer on the heap, not on a small stack such as the page's.
struct Directory {
    std::uint8_t bytes[d88extract::kDirectorySize];
};

// The entries of disks `first` to `end` (excluded) of `image`, in order.
void listDisks(D88Image& image, std::int32_t first, std::int32_t end, ImageContents& contents, Directory& directory) {
    Collect collect(contents);
    for (std::int32_t disk = first; disk < end; ++disk) d88extract::listDisk(image, disk, directory.bytes, collect);
}

void listDisks(D88Image& image, std::int32_t first, std::int32_t end, ImageContents& contents) {
    const auto directory = std::make_unique<Directory>();
    listDisks(image, first, end, contents, *directory);
}

// The image file opened for reading as D88Image::open opens it (by the
// same name), read straight into the image's own buffers.
std::FILE* openImageFile(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// Every disk's entries, in order: the disks shared out among up to
// `threads` threads of `crew`, each part with the image opened anew at
// `path` (a walk moves the image's window); those of a part that finds
// the image other than `image` found it listed with `image` itself.
void listAllDisks(D88Image& image, const fs::path& path, Crew& crew, unsigned threads, ImageContents& contents) {
    const std::int32_t disks = image.diskCount();
    // A thread pays for itself only past a few disks.
    constexpr std::int32_t kDisksPerThread = 2;
    const std::int32_t parts = std::max<std::int32_t>(
        1, std::min<std::int32_t>(static_cast<std::int32_t>(std::min(threads, 64u)), disks / kDisksPerThread));
    if (parts == 1) return listDisks(image, 0, disks, contents);
    // Each part's image, its file opened, and room for its entries made
    // here, so that its thread allocates nothing: a thread's first
    // allocation makes it an arena of its own, mapped anew, under the
    // process's memory map lock that the others' allocations and every
    // thread's start wait on.
    struct Part {
        std::int32_t first = 0, end = 0;
        std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
        std::unique_ptr<Directory> directory = std::make_unique<Directory>();
        std::FILE* file = nullptr;  // until the image takes it over
        ImageContents listed;
        bool whole = false;
        ~Part() {
            if (file) std::fclose(file);
        }
    };
    const std::string name = hostName(path);
    std::vector<Part> part(static_cast<std::size_t>(parts));
    for (std::int32_t k = 0; k < parts; ++k) {
        Part& p = part[static_cast<std::size_t>(k)];
        p.first = static_cast<std::int32_t>(std::int64_t{disks} * k / parts);
        p.end = static_cast<std::int32_t>(std::int64_t{disks} * (k + 1) / parts);
        p.listed.entries.reserve(static_cast<std::size_t>(p.end - p.first) *
                                 static_cast<std::size_t>(d88layout::kDirectoryEntries));
        p.file = openImageFile(name);
    }
    crew.forEach(part.size(), static_cast<unsigned>(parts), [&](std::size_t k) {
        Part& p = part[k];
        if (!p.file) return;
        p.image->openStream(std::exchange(p.file, nullptr));
        if (p.image->diskCount() != disks) return;
        listDisks(*p.image, p.first, p.end, p.listed, *p.directory);
        p.whole = true;
    });
    for (auto& p : part) {
        if (!p.whole) {
            listDisks(image, p.first, p.end, contents);
            continue;
        }
        contents.entries.insert(contents.entries.end(), std::make_move_iterator(p.listed.entries.begin()),
                                std::make_move_iterator(p.listed.entries.end()));
    }
}

// The image's facts; `image` is open (from `path`, where the threads of
// `crew`, when given, may open it too).
ImageContents contentsOf(D88Image& image, std::uint64_t fileSize, const fs::path& path = fs::path(),
                         Crew* crew = nullptr, unsigned threads = 1) {
    ImageContents contents;
    contents.opened = true;
    contents.disks = image.diskCount();
    contents.disksPastIndex = image.disksPastIndex();
    std::map<std::int64_t, std::int32_t> starts;  // where a disk starts: the first disk there
    for (std::int32_t disk = 0; disk < image.diskCount(); ++disk) {
        const auto [at, fresh] = starts.insert({image.diskStart(disk), disk});
        if (!fresh) {
            if (contents.repeatedDisks++ == 0) {
                contents.firstRepeat = disk + 1;
                contents.firstRepeated = at->second + 1;
            }
            // The disk it repeats, read from the same header, gave both of
            // its facts already.
            continue;
        }
        // Each disk selected once, for both facts, and not at all once both
        // are known: an image indexes up to 64 disks.
        const bool sectorsAsked = !contents.holdsSectors, endAsked = contents.cutShortDisk == 0;
        if ((!sectorsAsked && !endAsked) || !image.selectDisk(disk)) continue;
        if (sectorsAsked) contents.holdsSectors = holdsSectors(image);
        if (!endAsked) continue;
        const std::int64_t end = image.diskStart(disk) + image.diskSize();
        if (end > 0 && static_cast<std::uint64_t>(end) > fileSize) contents.cutShortDisk = disk + 1;
    }
    if (!crew || path.empty() || threads <= 1) {
        listDisks(image, 0, image.diskCount(), contents);
    } else {
        listAllDisks(image, path, *crew, threads, contents);
    }
    return contents;
}

// A file of the system's temporary folder that only this process sees,
// removed when it is closed (on POSIX hosts at once, unlinked as it is
// made; on Windows by the system when its last handle goes, should msxrip
// be killed too).
std::FILE* scratchFile() {
#ifdef _WIN32
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    wchar_t name[MAX_PATH + 1];
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"msx", 0, name) == 0) return nullptr;
    std::FILE* file = _wfopen(name, L"w+bTD");
    if (!file) DeleteFileW(name);
    return file;
#else
    return std::tmpfile();
#endif
}

}  // namespace

ImageContents readContents(const fs::path& d88, std::uint64_t fileSize) {
    // Holds its window in itself: on the heap.
    const auto image = std::make_unique<D88Image>();
    if (!image->open(hostName(d88).c_str())) return {};
    return contentsOf(*image, fileSize);
}

ImageContents readContents(std::FILE* stream, std::uint64_t fileSize) {
    const auto image = std::make_unique<D88Image>();
    return readContents(*image, stream, fileSize);
}

ImageContents readContents(D88Image& image, std::FILE* stream, std::uint64_t fileSize) {
    if (!image.openStream(stream)) return {};  // takes the stream over
    ImageContents contents = contentsOf(image, fileSize);
    image.close();
    return contents;
}

ImageContents readContents(const fs::path& d88, std::uint64_t fileSize, Crew& crew, unsigned threads) {
    const auto image = std::make_unique<D88Image>();
    if (!image->open(hostName(d88).c_str())) return {};
    return contentsOf(*image, fileSize, d88, &crew, threads);
}

ImageContents readDumpContents(const fs::path& dump) {
    std::ifstream in(dump, std::ios::binary);
    d88write::Bytes raw(d88layout::kRawDumpSize);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    if (!in) return {};
    d88write::GameDisk game;
    game.put(0, raw);
    const d88write::Bytes wrapped = d88write::build(game.disk());
    std::FILE* file = scratchFile();
    if (!file) return {};
    if (std::fwrite(wrapped.data(), 1, wrapped.size(), file) != wrapped.size() || std::fflush(file) != 0) {
        std::fclose(file);
        return {};
    }
    return readContents(file, wrapped.size());
}

Implausible implausibility(const ImageContents::Entry& e) {
    if (e.firstSector < kFirstFileSector) return Implausible::beforeFiles;
    if (e.lastSector < e.firstSector) return Implausible::noSectors;
    if (e.lastSector >= kDiskSectors) return Implausible::pastDisk;
    if (e.name.empty() || e.blankName) return Implausible::noName;
    return Implausible::no;
}

std::uint64_t claimedBytes(const ImageContents& contents) {
    std::uint64_t claimed = 0;
    for (const auto& e : contents.entries) {
        if (e.verdict == d88extract::Verdict::written && e.size > 0) claimed += static_cast<std::uint64_t>(e.size);
    }
    return claimed;
}

std::uint64_t claimsBound(std::uint64_t imageSize) {
    constexpr std::uint64_t kLargestFile = std::uint64_t{65536} * d88layout::kSectorSize;
    return 16 * imageSize + 2 * kLargestFile;
}

ContentsVerdict judge(const ImageContents& contents, std::uint64_t imageSize, bool sizeCheck) {
    if (!contents.opened) return ContentsVerdict::unlisted;
    if (!contents.holdsSectors) return ContentsVerdict::notADisk;
    bool directory = false;
    for (const auto& e : contents.entries) directory = directory || implausibility(e) == Implausible::no;
    if (!directory) return ContentsVerdict::noDirectory;
    if (sizeCheck && claimedBytes(contents) > claimsBound(imageSize)) return ContentsVerdict::overClaims;
    return ContentsVerdict::game;
}

ImageListing listingOf(const fs::path& d88) {
    class Entries : public d88extract::EntryVisitor {
    public:
        explicit Entries(ImageListing& listing) : listing_(listing) {}
        void entry(const d88extract::ListedEntry& e) override {
            listing_.disks[static_cast<std::size_t>(e.disk)].entries.push_back(
                {e.slot, e.name, e.firstSector, e.lastSector, e.verdict});
        }

    private:
        ImageListing& listing_;
    };
    ImageListing listing;
    const auto held = std::make_unique<D88Image>();
    const auto directory = std::make_unique<Directory>();
    D88Image& image = *held;
    if (!image.open(hostName(d88).c_str())) return listing;
    listing.disks.resize(static_cast<std::size_t>(image.diskCount()));
    Entries entries(listing);
    d88extract::listImage(image, directory->bytes, entries);
    using namespace d88layout;
    // A disk of 80 cylinders, two sides, as an MSX drive writes it.
    constexpr std::int32_t kStandardSectors = kCylinders * kSides * kSectorsPerTrack;
    for (std::int32_t disk = 0; disk < image.diskCount(); ++disk) {
        image.selectDisk(disk);
        auto& present = listing.disks[static_cast<std::size_t>(disk)].present;
        present.assign(static_cast<std::size_t>(kTracks * kSectorsPerTrack), false);
        std::int32_t end = kStandardSectors;
        for (std::int32_t k = 0; k < kTracks * kSectorsPerTrack; ++k) {
            const std::int32_t track = k / kSectorsPerTrack;
            // A sector whose record holds less than a whole sector is one
            // d88extract cannot read.
            const bool there = image.sectorDataSize(track, track / 2, track % 2, k % kSectorsPerTrack + 1,
                                                    kSizeCode) >= kSectorSize;
            present[static_cast<std::size_t>(k)] = there;
            if (there) end = std::max(end, (track + 1) * kSectorsPerTrack);
        }
        present.resize(static_cast<std::size_t>(end));
    }
    return listing;
}

std::vector<std::pair<std::string, std::size_t>> overwritten(const ImageContents& contents,
                                                             const std::vector<std::string>& written) {
    // The names of the entries d88extract writes, in order of their bytes:
    // a name listed more than once is a run of them.
    std::vector<const std::string*> listed;
    for (const auto& e : contents.entries) {
        if (e.verdict == d88extract::Verdict::written) listed.push_back(&e.name);
    }
    const auto byBytes = [](const std::string* a, const std::string* b) { return *a < *b; };
    std::sort(listed.begin(), listed.end(), byBytes);
    std::vector<std::pair<std::string, std::size_t>> lost;
    std::set<std::string> files;  // made only should a name be listed again
    for (std::size_t at = 0, end = 0; at < listed.size(); at = end) {
        end = at + 1;
        while (end < listed.size() && *listed[end] == *listed[at]) ++end;
        const std::size_t count = end - at;
        if (count < 2) continue;
        if (files.empty()) files.insert(written.begin(), written.end());
        // Names that differ but make one file (letter case, a trailing full
        // stop, ...) are d88extract's own warning, found by the file's
        // identity; entries of one name are one file on every host.
        const std::string file = extractedName(*listed[at]);
        if (files.count(file)) lost.emplace_back(file, count);
    }
    std::sort(lost.begin(), lost.end());
    return lost;
}

}  // namespace msxrip
