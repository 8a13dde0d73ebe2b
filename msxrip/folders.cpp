// Results folders (folders.hpp): where each image's go, a folder's
// identity, its listing, the check before each run, and the sweep that
// --force plans and makes of an earlier run. Writing a folder whole, under
// its lock, is placing.cpp's.
#include "folders.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "layout.hpp"
#include "manifest.hpp"
#include "sha256.hpp"

#ifdef _WIN32
#include "common/windows.hpp"
#else
#include <sys/stat.h>
#endif

namespace msxrip {

namespace {

// A path inside the folder, "/" between its parts, as the host joins it.
fs::path inside(const fs::path& folder, const std::string& rel) {
    fs::path p = folder;
    for (std::size_t at = 0;;) {
        const std::size_t slash = rel.find('/', at);
        p /= hostPath(rel.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) return p;
        at = slash + 1;
    }
}

void listInto(const fs::path& folder, const std::string& prefix, std::vector<FolderEntry>& listing) {
    for (const auto& [name, path] : sortedEntries(folder)) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(path, ec);
        const auto type = fs::is_directory(st) ? FolderEntry::Type::folder
                          : fs::is_regular_file(st) ? FolderEntry::Type::file
                                                    : FolderEntry::Type::other;
        listing.push_back({prefix + name, type});
        if (type == FolderEntry::Type::folder) listInto(path, prefix + name + "/", listing);
    }
}

bool under(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The earlier run in a folder is this very image's, by this version, with
// every file as written and nothing else there: `plan` (a sweep planned
// without a refusal) has found nothing foreign and every listed file
// unchanged; here every listed file must be there too, and SHA256SUMS
// exactly as the run wrote it.
bool upToDate(const fs::path& folder, const SweepPlan& plan, const std::string& manifest, const ThisRun& run) {
    auto record = readManifest(manifest);
    if (!record || !record->run || record->run->version != run.version) return false;
    if (plan.files.size() != record->outputs.size() + 2) return false;  // the outputs, the manifest, the sums
    const auto image = digestOf(run.image);
    if (!image || image->sha256 != record->run->imageSha256) return false;
    const OutputEntry itself{kManifestName, manifest.size(), sha256Hex(manifest), "", ""};
    const auto written = readWhole(folder / kSumsName);
    return written && *written == sumsText(record->outputs, {itself});
}

}  // namespace

fs::path resultsFolder(const Image& image, const std::optional<std::string>& out, std::size_t images, bool sample) {
    if (out && images == 1) return hostPath(*out);
    if (out) return hostPath(*out) / image.path.filename().stem();
    const fs::path stem = hostPath(hostName(image.path.filename().stem()) + kFolderSuffix);
    return sample ? stem : image.path.parent_path() / stem;
}

fs::path folderKey(const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) p = fs::absolute(folder, ec).lexically_normal();
    auto n = p.native();
    for (auto& c : n) {
        if (c >= 'A' && c <= 'Z') c = static_cast<std::decay_t<decltype(c)>>(c - 'A' + 'a');
    }
    return fs::path(n);
}

fs::path namedFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path a = fs::absolute(folder, ec).lexically_normal();
    if (!a.has_filename()) a = a.parent_path();
    return a;
}

bool within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

std::vector<std::pair<std::string, fs::path>> sortedEntries(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::path>> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.emplace_back(hostName(it->path().filename()), it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::vector<FolderEntry> listFolder(const fs::path& folder) {
    std::vector<FolderEntry> listing;
    listInto(folder, "", listing);
    return listing;
}

SweepPlan planSweep(const std::vector<FolderEntry>& listing, const std::optional<std::string>& manifest,
                    const std::function<std::optional<Digest>(const std::string& path)>& digest) {
    SweepPlan plan;
    auto refuse = [&](SweepPlan::Refusal why, const std::string& path) {
        SweepPlan refused;
        refused.refusal = why;
        refused.path = path;
        return refused;
    };
    // (By length first: a name of another length needs no look at its bytes.)
    const bool hasManifest = std::any_of(listing.begin(), listing.end(), [](const FolderEntry& e) {
        return e.type == FolderEntry::Type::file && e.path.size() == sizeof kManifestName - 1 &&
               e.path == kManifestName;
    });
    // What an earlier run wrote: the files its manifest lists (to be found
    // unchanged), the manifest and the sums (written after the listing),
    // the folders it makes and every folder a listed file lies in. Each
    // named by a view of a path the manifest lists (or of a name of the
    // run's own) and a file by its place in the list, the last listed
    // under a path: no copy of a listed path or of its output. Both kept
    // sorted in one block each, looked up by halves, rather than a tree's
    // node for every path.
    std::optional<std::vector<OutputEntry>> listed;
    struct File {
        std::string_view path;
        const OutputEntry* output;  // nullptr for the run's own manifest and sums
        std::size_t order;          // its place in the list
    };
    std::vector<File> files;
    std::vector<std::string_view> folders;
    // cut/FILE for each extracted/FILE listed, held in place (room made for
    // all first) since the views name them.
    std::vector<std::string> cutFolders;
    if (hasManifest) {
        if (manifest) listed = listedOutputs(*manifest);
        if (!listed) return refuse(SweepPlan::Refusal::notAManifest, kManifestName);
        files.reserve(listed->size() + 2);
        files.push_back({kManifestName, nullptr, 0});
        files.push_back({kSumsName, nullptr, 1});
        folders.reserve(3 + 2 * listed->size());
        folders = {kExtracted, kCut, kBgmse};
        const std::string extracted = std::string(kExtracted) + "/";
        cutFolders.reserve(listed->size());
        for (const auto& o : *listed) {
            const std::string_view path(o.path);
            files.push_back({path, &o, files.size()});
            for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
                 slash = path.rfind('/', slash - 1)) {
                folders.push_back(path.substr(0, slash));
            }
            if (o.path.rfind(extracted, 0) == 0) {
                std::string& cut = cutFolders.emplace_back();
                cut.reserve(sizeof kCut + o.path.size() - extracted.size());
                cut += kCut;
                cut += '/';
                cut.append(o.path, extracted.size(), std::string::npos);
                folders.push_back(cut);
            }
        }
        // Files of one path in the order listed (the run's own first): the
        // last listed is the last of its run.
        std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
            const int c = a.path.compare(b.path);
            return c < 0 || (c == 0 && a.order < b.order);
        });
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    }
    // The output last listed under `path` (nullptr for the run's own
    // manifest and sums), or none: files.end().
    const auto fileAt = [&](std::string_view path) {
        const auto after = std::upper_bound(files.begin(), files.end(), path,
                                            [](std::string_view p, const File& f) { return p < f.path; });
        return after != files.begin() && std::prev(after)->path == path ? std::prev(after) : files.end();
    };
    // Folders whose entries are still being walked, innermost last: each is
    // removed once the walk has left it.
    std::vector<std::string> open;
    plan.files.reserve(listing.size());
    for (const auto& e : listing) {
        while (!open.empty() && !under(e.path, open.back())) {
            plan.folders.push_back(std::move(open.back()));
            open.pop_back();
        }
        if (e.type == FolderEntry::Type::folder &&
            std::binary_search(folders.begin(), folders.end(), std::string_view(e.path))) {
            open.push_back(e.path);
            continue;
        }
        // Inside a folder of the run's, or at the top: a file it wrote.
        const auto known = fileAt(e.path);
        if (e.type != FolderEntry::Type::file || known == files.end()) {
            return refuse(SweepPlan::Refusal::foreign, e.path);
        }
        if (known->output != nullptr) {
            const auto d = digest(e.path);
            if (!d || d->size != known->output->size || d->sha256 != known->output->sha256) {
                return refuse(SweepPlan::Refusal::changed, e.path);
            }
        }
        plan.files.push_back(e.path);
    }
    while (!open.empty()) {
        plan.folders.push_back(std::move(open.back()));
        open.pop_back();
    }
    return plan;
}

std::optional<FileId> fileIdOf(const fs::path& path) {
#ifdef _WIN32
    const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool got = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!got) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  (std::uint64_t(info.nFileIndexHigh) << 32) | std::uint64_t(info.nFileIndexLow)};
#else
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
#endif
}

FolderCheck checkFolder(const fs::path& folder, bool force, const ThisRun& run) {
    FolderCheck check;
    auto verdict = [&](FolderCheck::Verdict v) {
        check.verdict = v;
        return check;
    };
    std::error_code ec;
    // Written through, a link would put the results somewhere else.
    if (fs::is_symlink(fs::symlink_status(folder, ec))) return verdict(FolderCheck::Verdict::link);
    const fs::file_status st = fs::status(folder, ec);
    if (!fs::exists(st)) return verdict(FolderCheck::Verdict::fresh);
    check.id = fileIdOf(folder);
    if (!fs::is_directory(st)) return verdict(FolderCheck::Verdict::notAFolder);
    if (fs::directory_iterator(folder, ec) == fs::directory_iterator()) {
        return verdict(ec ? FolderCheck::Verdict::unreadable : FolderCheck::Verdict::fresh);
    }
    const auto listing = listFolder(folder);
    const fs::path manifestPath = folder / kManifestName;
    const auto manifest = isFile(manifestPath) ? readWhole(manifestPath) : std::nullopt;
    check.plan = planSweep(listing, manifest, [&](const std::string& rel) { return digestOf(inside(folder, rel)); });
    const bool earlierRun = check.plan.refusal == SweepPlan::Refusal::none;
    if (force) return verdict(earlierRun ? FolderCheck::Verdict::sweep : FolderCheck::Verdict::refusedSweep);
    if (earlierRun && manifest && upToDate(folder, check.plan, *manifest, run)) {
        return verdict(FolderCheck::Verdict::upToDate);
    }
    check.replaceable = earlierRun;
    return verdict(FolderCheck::Verdict::notEmpty);
}

bool sameState(const FolderCheck& a, const FolderCheck& b) { return a.verdict == b.verdict && a.id == b.id; }

bool stillFresh(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
    return fs::is_directory(fs::symlink_status(folder, ec)) &&
           fs::directory_iterator(folder, ec) == fs::directory_iterator() && !ec;
}

std::optional<fs::path> enclosingResults(const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(namedFolder(folder), ec);
    if (ec) p = namedFolder(folder);
    while (p.has_relative_path()) {
        p = p.parent_path();
        if (isPartialName(hostName(p.filename()))) return p;
        const fs::path manifest = p / kManifestName;
        if (isFile(manifest)) {
            const auto text = readWhole(manifest);
            if (text && listedOutputs(*text)) return p;
        }
    }
    return std::nullopt;
}

std::string shownFolder(const fs::path& folder) {
    std::error_code ec;
    const fs::path here = fs::weakly_canonical(fs::current_path(ec), ec);
    const fs::path relative = ec ? fs::path() : folder.lexically_relative(here);
    if (relative.empty() || *relative.begin() == "..") return hostName(folder);
    return hostName(relative);
}

std::optional<SweepFailure> sweep(const fs::path& folder, const SweepPlan& plan) {
    std::size_t removed = 0;
    std::error_code ec;
    auto failed = [&](const std::string& rel) {
        return SweepFailure{hostName(inside(folder, rel)), ec.message(), removed, plan.files.size()};
    };
    for (const auto& file : plan.files) {
        if (!fs::remove(inside(folder, file), ec) || ec) return failed(file);
        ++removed;
    }
    for (const auto& sub : plan.folders) {
        if (!fs::remove(inside(folder, sub), ec) || ec) return failed(sub);
    }
    return std::nullopt;
}

}  // namespace msxrip
