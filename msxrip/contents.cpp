#include "contents.hpp"

#include <map>
#include <memory>

#include "common/ascii.hpp"
#include "d88image.hpp"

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

std::string foldedCase(const std::string& name) {
    std::string folded = name;
    for (auto& c : folded) c = static_cast<char>(common::asciiUpper(c));
    return folded;
}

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

std::vector<std::pair<std::string, std::size_t>> overwritten(const ImageContents& contents,
                                                             const std::vector<std::string>& written) {
    std::map<std::string, std::size_t> listed;  // entries d88extract writes, by name
    for (const auto& e : contents.entries) {
        if (e.verdict == d88extract::Verdict::written) ++listed[e.name];
    }
    // Every spelling of a name counted together, once: an image of
    // thousands of entries is looked through in n log n, not n squared.
    std::map<std::string, std::size_t> listedByFold;
    for (const auto& [name, count] : listed) listedByFold[foldedCase(name)] += count;
    std::map<std::string, std::vector<std::string>> writtenByFold;
    for (const auto& name : written) writtenByFold[foldedCase(name)].push_back(name);
    std::vector<std::pair<std::string, std::size_t>> lost;
    for (const auto& [folded, names] : writtenByFold) {
        if (names.size() == 1) {
            // One spelling came out: every spelling listed went to it.
            const auto l = listedByFold.find(folded);
            const std::size_t holds = l == listedByFold.end() ? 0 : l->second;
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
