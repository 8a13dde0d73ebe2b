// What one image's run writes down of its results folder
// (image_records.hpp): the warning lines, the attribution of each file,
// the folder's listing and digests, the manifest and the sums, and the
// summary's counts.
#include "image_records.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include "layout.hpp"
#include "sha256.hpp"

#ifndef _WIN32
#define MSXRIP_LIST_BY_READDIR 1
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace msxrip {

WarningLines warningLinesOf(const std::string& output) {
    static const std::string kWarning = "warning: ";
    WarningLines w;
    std::size_t at = 0;
    for (std::size_t index = 0; at < output.size(); ++index) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, kWarning.size(), kWarning) == 0) {
            w.indexes.push_back(index);
            w.lines.push_back(line);
        }
        at = end + 1;
    }
    return w;
}

Attribution attribute(const std::string& path, const RunFacts& facts) {
    const auto slash = path.find('/');
    const std::string top = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    if (path == kWrapped) return {"dsk2d88", facts.image};
    if (top == kExtracted) return {"d88extract", facts.d88Source};
    if (top == kCut) {
        const std::string file = rest.substr(0, rest.find('/'));
        const auto cutter = facts.cutters.find(file);
        return {cutter == facts.cutters.end() ? "unknown" : cutter->second, std::string(kExtracted) + "/" + file};
    }
    if (top == kBgmse && rest == kArchiveCopy) return {"msxrip", std::string(kExtracted) + "/" + facts.archive};
    if (top == kBgmse) return {"bgmsediv", std::string(kBgmse) + "/" + kArchiveCopy};
    return {"unknown", ""};
}

namespace {

// A name's first eight bytes as one number, the first byte highest, as
// std::string orders them (bytes unsigned); a shorter name ends in zeros,
// as no name holds a zero byte.
std::uint64_t orderKey(const std::string& name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        key = key << 8 | (i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0u);
    }
    return key;
}

}  // namespace

std::vector<Listed> inNameOrder(std::vector<Listed> entries) {
    // Told apart by the number first, by the names only where it is the
    // same: a folder of thousands of files is sorted several times faster
    // than by comparing names, each a string of its own somewhere else.
    struct Keyed {
        std::uint64_t key;
        std::size_t at;
    };
    std::vector<Keyed> keyed(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) keyed[k] = {orderKey(entries[k].name), k};
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : entries[a.at].name < entries[b.at].name;
    });
    std::vector<Listed> sorted;
    sorted.reserve(entries.size());
    for (const Keyed& k : keyed) sorted.push_back(std::move(entries[k.at]));
    return sorted;
}

std::vector<Listed> listed(const fs::path& folder) {
    std::vector<Listed> entries;
#ifdef MSXRIP_LIST_BY_READDIR
    // The host's own listing: each entry's name and type as it gives them,
    // with no path made for each of thousands of files.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            // A file system that doesn't say: the entry itself is looked at.
            struct stat st {};
            type = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
                   : S_ISDIR(st.st_mode)                                            ? DT_DIR
                   : S_ISREG(st.st_mode)                                            ? DT_REG
                                                                                    : DT_LNK;
        }
        entries.push_back({name, type == DT_DIR, type == DT_REG});
    }
    ::closedir(dir);
#else
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The listing's own type where it gives one (no look at the file).
        std::error_code typeError;
        const bool link = it->is_symlink(typeError);
        const bool isFolder = !link && it->is_directory(typeError);
        const bool isFile = !link && !isFolder && it->is_regular_file(typeError);
        entries.push_back({hostName(it->path().filename()), isFolder, isFile});
    }
#endif
    return inNameOrder(std::move(entries));
}

std::vector<Hashed> hashAll(Crew& crew, std::size_t count, const std::function<fs::path(std::size_t)>& pathOf,
                            unsigned threads) {
    std::vector<Hashed> hashed(count);
    // A thread pays for itself only past a few dozen files.
    constexpr std::size_t kFilesPerThread = 64;
    const auto used = static_cast<unsigned>(std::min<std::size_t>(threads, count / kFilesPerThread + 1));
    crew.forEach(count, used, [&](std::size_t k) {
        hashed[k].digest = digestOf(pathOf(k), hashed[k].head, sizeof hashed[k].head);
    });
    return hashed;
}

namespace {

// An output of the results folder: its path inside it, and its digest
// when taken already (an extracted file's), else where it is to be read.
struct Output {
    std::string rel;
    const std::optional<Digest>* known = nullptr;
    fs::path path;
};

// Every file of the results folder (but the manifest and the sums),
// depth first, each folder's entries in byte order of their names.
void listOutputs(const fs::path& folder, const std::string& prefix, const std::vector<Listed>& extracted,
                 const std::vector<std::optional<Digest>>& extractedDigests, std::vector<Output>& files) {
    for (const auto& [name, isFolder, isFile] : listed(folder)) {
        const std::string rel = prefix + name;
        if (isFolder && prefix.empty() && name == kExtracted) {
            // extracted/ as listed after d88extract: nothing has written
            // there since, and its files' digests are known.
            const std::string inside = rel + "/";
            for (std::size_t k = 0; k < extracted.size(); ++k) {
                if (extracted[k].folder) {
                    listOutputs(folder / kExtracted / hostPath(extracted[k].name), inside + extracted[k].name + "/",
                                extracted, extractedDigests, files);
                } else if (extracted[k].file) {
                    files.push_back({inside + extracted[k].name, &extractedDigests[k], fs::path()});
                }
            }
            continue;
        }
        if (isFolder) {
            listOutputs(folder / hostPath(name), rel + "/", extracted, extractedDigests, files);
            continue;
        }
        if (!isFile || (prefix.empty() && (name == kManifestName || name == kSumsName))) continue;
        files.push_back({rel, nullptr, folder / hostPath(name)});
    }
}

// Each output with its digest (an extracted file's taken already),
// the others hashed on every thread the run may use.
void collect(const fs::path& folder, const std::vector<Listed>& extracted,
             const std::vector<std::optional<Digest>>& extractedDigests, const RunFacts& facts, Crew& crew,
             unsigned threads, Manifest& manifest, Records& records) {
    std::vector<Output> files;
    listOutputs(folder, "", extracted, extractedDigests, files);
    std::vector<std::size_t> unknownAt;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!files[k].known) unknownAt.push_back(k);
    }
    const std::vector<Hashed> hashed =
        hashAll(crew, unknownAt.size(), [&](std::size_t u) { return files[unknownAt[u]].path; }, threads);
    std::vector<const std::optional<Digest>*> digests(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) digests[k] = files[k].known;
    for (std::size_t u = 0; u < hashed.size(); ++u) digests[unknownAt[u]] = &hashed[u].digest;
    manifest.outputs.reserve(manifest.outputs.size() + files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        std::string& rel = files[k].rel;
        const auto& d = *digests[k];
        if (!d) {
            records.unreadable.push_back(rel);
            continue;
        }
        Attribution by = attribute(rel, facts);
        manifest.outputs.push_back({std::move(rel), d->size, d->sha256, std::move(by.program), std::move(by.source)});
    }
}

bool writeFile(const fs::path& folder, const std::string& name, const std::string& text) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

std::size_t countFiles(const fs::path& folder, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& e : listed(folder)) n += e.file && e.name.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace

Records writeRecords(const fs::path& folder, const std::vector<Listed>& extracted,
                     const std::vector<std::optional<Digest>>& extractedDigests, const RunFacts& facts, Crew& crew,
                     unsigned threads, Manifest& manifest) {
    Records records;
    collect(folder, extracted, extractedDigests, facts, crew, threads, manifest, records);
    const std::string text = manifestText(manifest);
    if (!records.unreadable.empty()) return records;
    if (!writeFile(folder, kManifestName, text)) {
        records.unwritten = kManifestName;
        return records;
    }
    const OutputEntry itself{kManifestName, text.size(), sha256Hex(text), "", ""};
    if (!writeFile(folder, kSumsName, sumsText(manifest.outputs, {itself}))) records.unwritten = kSumsName;
    return records;
}

ResultCounts countResults(const fs::path& folder) {
    ResultCounts counts;
    for (const auto& e : listed(folder / kCut)) counts.chunks += countFiles(folder / kCut / hostPath(e.name), "");
    counts.sections = countFiles(folder / kBgmse, kSectionPrefix);
    return counts;
}

}  // namespace msxrip
