#include "contents.hpp"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "common/ascii.hpp"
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
            {listed.disk, listed.slot, listed.name, listed.firstSector, listed.lastSector, listed.size, listed.verdict});
    }

private:
    ImageContents& contents_;
};

std::string foldedCase(const std::string& name) {
    std::string folded = name;
    for (auto& c : folded) c = static_cast<char>(common::asciiUpper(c));
    return folded;
}

// Whether disk `disk` has a track whose table entry leads to a whole
// record header inside the file.
bool holdsSectors(D88Image& image, std::int32_t disk) {
    if (!image.selectDisk(disk)) return false;
    std::uint8_t id[4];
    for (std::int32_t track = 0; track < d88layout::kTracks; ++track) {
        if (image.readSectorIds(track, id, sizeof id) > 0) return true;
    }
    return false;
}

// The image's facts; `image` is open.
ImageContents contentsOf(D88Image& image, std::uint64_t fileSize) {
    ImageContents contents;
    // Its buffer on the heap, not on a small stack such as the page's.
    struct Directory {
        std::uint8_t bytes[d88extract::kDirectorySize];
    };
    const auto directory = std::make_unique<Directory>();
    contents.opened = true;
    contents.disks = image.diskCount();
    contents.disksPastIndex = image.disksPastIndex();
    std::map<std::int64_t, std::int32_t> starts;  // where a disk starts: the first disk there
    for (std::int32_t disk = 0; disk < image.diskCount(); ++disk) {
        const auto [at, fresh] = starts.insert({image.diskStart(disk), disk});
        if (!fresh && contents.repeatedDisks++ == 0) {
            contents.firstRepeat = disk + 1;
            contents.firstRepeated = at->second + 1;
        }
        if (!contents.holdsSectors) contents.holdsSectors = holdsSectors(image, disk);
        if (contents.cutShortDisk != 0 || !image.selectDisk(disk)) continue;
        const std::int64_t end = image.diskStart(disk) + image.diskSize();
        if (end > 0 && static_cast<std::uint64_t>(end) > fileSize) contents.cutShortDisk = disk + 1;
    }
    Collect collect(contents);
    d88extract::listImage(image, directory->bytes, collect);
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
    const auto image = std::make_unique<D88Image>();
    if (std::fwrite(wrapped.data(), 1, wrapped.size(), file) != wrapped.size() || std::fflush(file) != 0) {
        std::fclose(file);
        return {};
    }
    image->openStream(file);  // takes the file over, and closes it
    return contentsOf(*image, wrapped.size());
}

Implausible implausibility(const ImageContents::Entry& e) {
    if (e.firstSector < kFirstFileSector) return Implausible::beforeFiles;
    if (e.lastSector < e.firstSector) return Implausible::noSectors;
    if (e.lastSector >= kDiskSectors) return Implausible::pastDisk;
    if (e.name.empty() || e.name[0] == '.') return Implausible::noName;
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

std::vector<std::pair<std::string, std::size_t>> overwritten(const ImageContents& contents,
                                                             const std::vector<std::string>& written) {
    std::map<std::string, std::size_t> listed;  // entries d88extract writes, by name
    for (const auto& e : contents.entries) {
        if (e.verdict == d88extract::Verdict::written) ++listed[e.name];
    }
    std::map<std::string, std::vector<std::string>> writtenByFold;
    for (const auto& name : written) writtenByFold[foldedCase(name)].push_back(name);
    std::vector<std::pair<std::string, std::size_t>> lost;
    for (const auto& [folded, names] : writtenByFold) {
        if (names.size() == 1) {
            // One spelling came out: every spelling listed went to it.
            std::size_t holds = 0;
            for (const auto& [name, count] : listed) {
                if (foldedCase(name) == folded) holds += count;
            }
            if (holds > 1) lost.emplace_back(names.front(), holds);
            continue;
        }
        for (const auto& name : names) {
            const auto l = listed.find(name);
            if (l != listed.end() && l->second > 1) lost.emplace_back(name, l->second);
        }
    }
    return lost;
}

}  // namespace msxrip
