#include "contents.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "d88image.hpp"
#include "d88layout.hpp"

namespace msxrip {

namespace {

class Collect : public d88extract::EntryVisitor {
public:
    explicit Collect(ImageContents& contents) : contents_(contents) {}
    void entry(const d88extract::ListedEntry& listed) override {
        contents_.entries.push_back({listed.disk, listed.name, listed.verdict});
    }

private:
    ImageContents& contents_;
};

}  // namespace

ImageContents readContents(const fs::path& d88, std::uint64_t fileSize) {
    ImageContents contents;
    // Both hold their buffers in themselves (the image a 32 KiB window):
    // on the heap, not on a small stack such as the page's.
    struct Directory {
        std::uint8_t bytes[d88extract::kDirectorySize];
    };
    const auto held = std::make_unique<D88Image>();
    const auto directory = std::make_unique<Directory>();
    D88Image& image = *held;
    if (!image.open(hostName(d88).c_str())) return contents;
    contents.opened = true;
    contents.disks = image.diskCount();
    for (std::int32_t disk = 0; disk < image.diskCount() && contents.cutShortDisk == 0; ++disk) {
        if (!image.selectDisk(disk)) break;
        const std::int64_t end = image.diskStart(disk) + image.diskSize();
        if (end > 0 && static_cast<std::uint64_t>(end) > fileSize) contents.cutShortDisk = disk + 1;
    }
    Collect collect(contents);
    d88extract::listImage(image, directory->bytes, collect);
    return contents;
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
    struct Directory {
        std::uint8_t bytes[d88extract::kDirectorySize];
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
    constexpr std::int32_t kDiskSectors = kCylinders * kSides * kSectorsPerTrack;
    for (std::int32_t disk = 0; disk < image.diskCount(); ++disk) {
        image.selectDisk(disk);
        auto& present = listing.disks[static_cast<std::size_t>(disk)].present;
        present.assign(static_cast<std::size_t>(kTracks * kSectorsPerTrack), false);
        std::int32_t end = kDiskSectors;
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
    std::map<std::string, std::size_t> listed;  // entries d88extract writes, by their name's bytes
    for (const auto& e : contents.entries) {
        if (e.verdict == d88extract::Verdict::written) ++listed[e.name];
    }
    const std::set<std::string> files(written.begin(), written.end());
    std::vector<std::pair<std::string, std::size_t>> lost;
    for (const auto& [name, count] : listed) {
        // Names that differ but make one file (letter case, a trailing full
        // stop, ...) are d88extract's own warning, found by the file's
        // identity; entries of one name are one file on every host.
        const std::string file = extractedName(name);
        if (count > 1 && files.count(file)) lost.emplace_back(file, count);
    }
    std::sort(lost.begin(), lost.end());
    return lost;
}

}  // namespace msxrip
