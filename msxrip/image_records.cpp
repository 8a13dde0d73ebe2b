// What one image's run writes down of its results folder
// (image_records.hpp): the warning lines, the attribution of each file,
// the folder's listing and digests, the manifest and the sums, and the
// summary's counts.
#include "image_records.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <system_error>
#include <thread>

#include "layout.hpp"
#include "sha256.hpp"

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

std::vector<Listed> listed(const fs::path& folder) {
    std::vector<Listed> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The listing's own type where it gives one (no look at the file).
        std::error_code typeError;
        const bool link = it->is_symlink(typeError);
        const bool isFolder = !link && it->is_directory(typeError);
        const bool isFile = !link && !isFolder && it->is_regular_file(typeError);
        entries.push_back({hostName(it->path().filename()), it->path(), isFolder, isFile});
    }
    std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return entries;
}

std::vector<Hashed> hashAll(const std::vector<fs::path>& paths, unsigned threads) {
    std::vector<Hashed> hashed(paths.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next++) < paths.size();) {
            hashed[k].digest = digestOf(paths[k], hashed[k].head, sizeof hashed[k].head);
        }
    };
    // A thread pays for itself only past a few dozen files.
    constexpr std::size_t kFilesPerThread = 64;
    const std::size_t helpers = std::min<std::size_t>(threads, paths.size() / kFilesPerThread + 1) - 1;
    std::vector<std::thread> started;
    for (std::size_t j = 0; j < helpers; ++j) {
        try {
            started.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // this thread does the rest
        }
    }
    work();
    for (auto& t : started) t.join();
    return hashed;
}

namespace {

// Every file of the results folder (but the manifest and the sums),
// depth first, each folder's entries in byte order of their names.
void listOutputs(const fs::path& folder, const std::string& prefix, const std::vector<Listed>& extracted,
                 std::vector<std::pair<std::string, fs::path>>& files) {
    // extracted/ as listed after d88extract: nothing has written there since.
    const bool isExtracted = prefix == std::string(kExtracted) + "/";
    for (const auto& [name, path, isFolder, isFile] : isExtracted ? extracted : listed(folder)) {
        const std::string rel = prefix + name;
        if (isFolder) {
            listOutputs(path, rel + "/", extracted, files);
            continue;
        }
        if (!isFile || (prefix.empty() && (name == kManifestName || name == kSumsName))) continue;
        files.emplace_back(rel, path);
    }
}

// Each output with its digest (an extracted file's taken already),
// the others hashed on every thread the run may use.
void collect(const fs::path& folder, const std::vector<Listed>& extracted,
             const std::map<std::string, std::optional<Digest>>& extractedDigests, const RunFacts& facts,
             unsigned threads, Manifest& manifest, Records& records) {
    std::vector<std::pair<std::string, fs::path>> files;
    listOutputs(folder, "", extracted, files);
    const std::string extractedPrefix = std::string(kExtracted) + "/";
    std::vector<std::optional<Digest>> digests(files.size());
    std::vector<fs::path> unknown;
    std::vector<std::size_t> unknownAt;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string& rel = files[k].first;
        const bool inExtracted = rel.size() > extractedPrefix.size() &&
                                 rel.compare(0, extractedPrefix.size(), extractedPrefix) == 0 &&
                                 rel.find('/', extractedPrefix.size()) == std::string::npos;
        const auto known = inExtracted ? extractedDigests.find(rel.substr(extractedPrefix.size()))
                                       : extractedDigests.end();
        if (known != extractedDigests.end()) {
            digests[k] = known->second;
        } else {
            unknown.push_back(files[k].second);
            unknownAt.push_back(k);
        }
    }
    const std::vector<Hashed> hashed = hashAll(unknown, threads);
    for (std::size_t u = 0; u < hashed.size(); ++u) digests[unknownAt[u]] = hashed[u].digest;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string& rel = files[k].first;
        const auto& d = digests[k];
        if (!d) {
            records.unreadable.push_back(rel);
            continue;
        }
        const Attribution by = attribute(rel, facts);
        manifest.outputs.push_back({rel, d->size, d->sha256, by.program, by.source});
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
                     const std::map<std::string, std::optional<Digest>>& extractedDigests, const RunFacts& facts,
                     unsigned threads, Manifest& manifest) {
    Records records;
    collect(folder, extracted, extractedDigests, facts, threads, manifest, records);
    const std::string text = manifestText(manifest);
    if (!records.unreadable.empty()) return records;
    if (!writeFile(folder, kManifestName, text)) {
        records.unwritten = kManifestName;
        return records;
    }
    std::vector<OutputEntry> sums = manifest.outputs;
    sums.push_back({kManifestName, text.size(), sha256Hex(text), "", ""});
    if (!writeFile(folder, kSumsName, sumsText(sums))) records.unwritten = kSumsName;
    return records;
}

ResultCounts countResults(const fs::path& folder) {
    ResultCounts counts;
    for (const auto& e : listed(folder / kCut)) counts.chunks += countFiles(e.path, "");
    counts.sections = countFiles(folder / kBgmse, kSectionPrefix);
    return counts;
}

}  // namespace msxrip
