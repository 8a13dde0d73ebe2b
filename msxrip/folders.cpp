#include "folders.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <system_error>
#include <type_traits>

#include "layout.hpp"
#include "manifest.hpp"
#include "sha256.hpp"

#ifdef _WIN32
#include <chrono>
#include <thread>

#include "common/windows.hpp"
#else
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/file.h>
#endif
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

constexpr char kPartialSuffix[] = ".msxrip-partial";
constexpr char kLockSuffix[] = ".msxrip-lock";

// The folder as an absolute path whose last part is its own name ("out/",
// "." and ".." resolved to the name they stand for).
fs::path named(const fs::path& folder) {
    std::error_code ec;
    fs::path a = fs::absolute(folder, ec).lexically_normal();
    if (!a.has_filename()) a = a.parent_path();
    return a;
}

// "." + the folder's name + `suffix`, beside it.
fs::path besideWith(const fs::path& folder, const char* suffix) {
    const fs::path a = named(folder);
    fs::path::string_type name = fs::path(".").native();
    name += a.filename().native();
    name += fs::path(suffix).native();
    return a.parent_path() / fs::path(name);
}

// The earlier run in a folder is this very image's, by this version, with
// every file as written and nothing else there: `plan` (a sweep planned
// without a refusal) has found nothing foreign and every listed file
// unchanged; here every listed file must be there too, and SHA256SUMS
// exactly as the run wrote it.
bool upToDate(const fs::path& folder, const SweepPlan& plan, const std::string& manifest, const ThisRun& run) {
    const auto recorded = recordedRun(manifest);
    const auto listed = listedOutputs(manifest);
    if (!recorded || !listed || recorded->version != run.version) return false;
    if (plan.files.size() != listed->size() + 2) return false;  // the outputs, the manifest, the sums
    const auto image = digestOf(run.image);
    if (!image || image->sha256 != recorded->imageSha256) return false;
    std::vector<OutputEntry> sums = *listed;
    sums.push_back({kManifestName, manifest.size(), sha256Hex(manifest), "", ""});
    const auto written = readWhole(folder / kSumsName);
    return written && *written == sumsText(sums);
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
    fs::path p = fs::weakly_canonical(named(folder), ec);
    if (ec) p = named(folder);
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

fs::path partialFolder(const fs::path& folder) { return besideWith(folder, kPartialSuffix); }
fs::path lockFile(const fs::path& folder) { return besideWith(folder, kLockSuffix); }

std::string partialName(const std::string& folderName) {
    const fs::path shown = hostPath(folderName);
    const fs::path leaf = shown.filename();
    if (leaf.empty() || leaf == "." || leaf == "..") return hostName(partialFolder(shown));
    return hostName(shown.parent_path() / hostPath("." + hostName(leaf) + kPartialSuffix));
}

namespace {

// ".NAME" and the suffix, NAME not empty.
bool besideName(const std::string& name, const char* suffix) {
    const std::size_t n = std::char_traits<char>::length(suffix);
    return name.size() > n + 1 && name[0] == '.' && name.compare(name.size() - n, n, suffix) == 0;
}

}  // namespace

bool isPartialName(const std::string& name) { return besideName(name, kPartialSuffix); }
bool isLockName(const std::string& name) { return besideName(name, kLockSuffix); }

FolderLock FolderLock::take(const fs::path& folder) { return take(folder, true); }
FolderLock FolderLock::look(const fs::path& folder) { return take(folder, false); }

FolderLock FolderLock::take(const fs::path& folder, bool make) {
    FolderLock lock;
    lock.path_ = lockFile(folder);
    std::error_code ec;
    if (make) {
        fs::create_directories(lock.path_.parent_path(), ec);
        if (ec) {
            lock.why_ = ec.message();
            return lock;
        }
    } else if (!fs::exists(fs::symlink_status(lock.path_, ec))) {
        lock.state_ = State::held;  // no run is writing there
        return lock;
    }
#if defined(__EMSCRIPTEN__)
    // The page runs one run at a time, in a file system of its own.
    lock.state_ = State::held;
#elif defined(_WIN32)
    // Opened for this handle alone, and deleted when it closes: however
    // msxrip ends, the file goes with it.
    for (int attempt = 0;; ++attempt) {
        const HANDLE h = CreateFileW(lock.path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                     make ? OPEN_ALWAYS : OPEN_EXISTING,
                                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            lock.handle_ = h;
            lock.state_ = State::held;
            return lock;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            lock.state_ = State::busy;
            return lock;
        }
        if (!make && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
            lock.state_ = State::held;  // gone meanwhile
            return lock;
        }
        // A lock file let go of a moment ago is refused until it is gone;
        // a folder that can't be written in stays so, and no run can write
        // a results folder there either.
        if (error == ERROR_ACCESS_DENIED && attempt < 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
            lock.state_ = State::held;
            return lock;
        }
        lock.why_ = std::error_code(static_cast<int>(error), std::system_category()).message();
        return lock;
    }
#else
    // Locked with flock, which the host lets go of when msxrip ends; the
    // file is removed as the lock is let go, so a run that opened it
    // before then finds, once it holds the lock, that the name now stands
    // for another file or none, and opens it again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(lock.path_.c_str(), O_RDWR | O_CLOEXEC | (make ? O_CREAT : 0), 0644);
        if (fd < 0) {
            const int error = errno;
            if (!make && error == ENOENT) {
                lock.state_ = State::held;  // gone meanwhile
                return lock;
            }
            // No run can write a results folder where this one can't write.
            if (error == EACCES || error == EROFS || error == EPERM) {
                lock.state_ = State::held;
            } else {
                lock.why_ = std::generic_category().message(error);
            }
            return lock;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                lock.state_ = State::busy;
            } else {
                lock.why_ = std::generic_category().message(error);
            }
            return lock;
        }
        struct stat opened {}, current {};
        if (::fstat(fd, &opened) == 0 && ::stat(lock.path_.c_str(), &current) == 0 && opened.st_dev == current.st_dev &&
            opened.st_ino == current.st_ino) {
            lock.fd_ = fd;
            lock.state_ = State::held;
            return lock;
        }
        ::close(fd);
    }
    lock.state_ = State::busy;
#endif
    return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_), why_(std::move(other.why_)), path_(std::move(other.path_)) {
#ifdef _WIN32
    handle_ = other.handle_;
    other.handle_ = nullptr;
#else
    fd_ = other.fd_;
    other.fd_ = -1;
#endif
}

FolderLock::~FolderLock() {
#ifdef _WIN32
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
#else
    if (fd_ >= 0) {
        // Removed while still held: no run can take a lock on it after this.
        ::unlink(path_.c_str());
        ::close(fd_);
    }
#endif
}

Leftover clearLeftover(const fs::path& partial, std::string& why) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(partial, ec);
    if (!fs::exists(st)) return Leftover::none;
    if (!fs::is_directory(st)) return Leftover::inTheWay;
    fs::remove_all(partial, ec);
    if (ec) {
        why = ec.message();
        return Leftover::stuck;
    }
    return Leftover::removed;
}

std::optional<PlaceFailure> place(const fs::path& partial, const fs::path& folder, const FolderCheck& check) {
    if (check.verdict == FolderCheck::Verdict::sweep) {
        if (auto failure = sweep(folder, check.plan)) return PlaceFailure{std::move(failure), ""};
    }
    std::error_code ec;
    // msxrip's current folder may be the one that makes way (-o .): it is
    // the new one's once it is in place.
    const fs::path here = fs::current_path(ec);
    const bool inside = !ec && within(folderKey(here), folderKey(folder));
    if (fs::exists(fs::symlink_status(folder, ec))) {
        fs::remove(folder, ec);  // empty now
        if (ec) return PlaceFailure{std::nullopt, ec.message()};
    }
    fs::rename(partial, folder, ec);
    if (ec) return PlaceFailure{std::nullopt, ec.message()};
    if (inside) fs::current_path(here, ec);
    return std::nullopt;
}

}  // namespace msxrip
