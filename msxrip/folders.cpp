#include "folders.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <system_error>
#include <type_traits>

#include "layout.hpp"
#include "manifest.hpp"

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
    const bool hasManifest = std::any_of(listing.begin(), listing.end(), [](const FolderEntry& e) {
        return e.path == kManifestName && e.type == FolderEntry::Type::file;
    });
    // What an earlier run wrote: the files its manifest lists (to be found
    // unchanged), the manifest and the sums (written after the listing),
    // the folders it makes and every folder a listed file lies in.
    std::map<std::string, std::optional<OutputEntry>> files;
    std::set<std::string> folders;
    if (hasManifest) {
        const auto listed = manifest ? listedOutputs(*manifest) : std::nullopt;
        if (!listed) return refuse(SweepPlan::Refusal::notAManifest, kManifestName);
        files.insert({kManifestName, std::nullopt});
        files.insert({kSumsName, std::nullopt});
        folders = {kExtracted, kCut, kBgmse};
        const std::string extracted = std::string(kExtracted) + "/";
        for (const auto& o : *listed) {
            files[o.path] = o;
            for (auto slash = o.path.rfind('/'); slash != std::string::npos && slash > 0;
                 slash = o.path.rfind('/', slash - 1)) {
                folders.insert(o.path.substr(0, slash));
            }
            if (o.path.rfind(extracted, 0) == 0) folders.insert(std::string(kCut) + "/" + o.path.substr(extracted.size()));
        }
    }
    // Folders whose entries are still being walked, innermost last: each is
    // removed once the walk has left it.
    std::vector<std::string> open;
    for (const auto& e : listing) {
        while (!open.empty() && !under(e.path, open.back())) {
            plan.folders.push_back(open.back());
            open.pop_back();
        }
        if (e.type == FolderEntry::Type::folder && folders.count(e.path)) {
            open.push_back(e.path);
            continue;
        }
        // Inside a folder of the run's, or at the top: a file it wrote.
        const auto known = files.find(e.path);
        if (e.type != FolderEntry::Type::file || known == files.end()) {
            return refuse(SweepPlan::Refusal::foreign, e.path);
        }
        if (known->second) {
            const auto d = digest(e.path);
            if (!d || d->size != known->second->size || d->sha256 != known->second->sha256) {
                return refuse(SweepPlan::Refusal::changed, e.path);
            }
        }
        plan.files.push_back(e.path);
    }
    while (!open.empty()) {
        plan.folders.push_back(open.back());
        open.pop_back();
    }
    return plan;
}

FolderCheck checkFolder(const fs::path& folder, bool force) {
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
    if (!fs::is_directory(st)) return verdict(FolderCheck::Verdict::notAFolder);
    if (fs::directory_iterator(folder, ec) == fs::directory_iterator()) {
        return verdict(ec ? FolderCheck::Verdict::unreadable : FolderCheck::Verdict::fresh);
    }
    if (!force) return verdict(FolderCheck::Verdict::notEmpty);
    const auto listing = listFolder(folder);
    const fs::path manifestPath = folder / kManifestName;
    const auto manifest = isFile(manifestPath) ? readWhole(manifestPath) : std::nullopt;
    check.plan = planSweep(listing, manifest, [&](const std::string& rel) { return digestOf(inside(folder, rel)); });
    return verdict(check.plan.refusal == SweepPlan::Refusal::none ? FolderCheck::Verdict::sweep
                                                                   : FolderCheck::Verdict::refusedSweep);
}

bool stillFresh(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
    return fs::is_directory(fs::symlink_status(folder, ec)) &&
           fs::directory_iterator(folder, ec) == fs::directory_iterator() && !ec;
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
