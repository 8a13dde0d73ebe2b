// Results folders: where each image's go, when two are one folder, the
// check before each run (new or empty; up to date; with --force, exactly
// an earlier run's outputs), the sweep that --force makes of an earlier
// run, and how a folder is written whole, by one run at a time.
//
// The sweep is planned before anything is removed, from the folder's
// listing and its manifest: a file the manifest doesn't list, a listed file
// that changed, or a manifest that isn't msxrip's refuses the whole folder.
//
// An image's results are written under a temporary name beside their
// folder, "." + the folder's name + ".msxrip-partial"
// (games/.Disk1-msxrip.msxrip-partial), and renamed into place once
// manifest.json and SHA256SUMS are written and closed, so that nothing
// stands under a results folder's name unless it is whole. One run at a
// time writes a results folder: the one that holds its lock, the file "."
// + the folder's name + ".msxrip-lock" beside it, locked by the host
// (flock on POSIX hosts, a file opened for one handle alone on Windows),
// from the check of the folder to the rename. The host lets go of the lock
// of a run that ends however it ends, kill -9 included; so a temporary
// folder found by the run that holds the lock is a leftover of one that
// ended before its results were whole, and is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inputs.hpp"
#include "names.hpp"

namespace msxrip {

// The results folder of `image`: with -o OUT, OUT for a single image and
// OUT/STEM for each of several; otherwise STEM-msxrip beside the image (in
// the current folder for the sample).
fs::path resultsFolder(const Image& image, const std::optional<std::string>& out, std::size_t images, bool sample);

// A path as compared with another's: absolute, symbolic links and "." and
// ".." resolved; ASCII letter case folded on every host, since Windows's
// and macOS's usual file systems ignore it.
fs::path folderKey(const fs::path& folder);
// Whether `inner` is `outer` or lies inside it (keys as above).
bool within(const fs::path& inner, const fs::path& outer);
// The folder as an absolute path whose last part is its own name ("out/",
// "." and ".." resolved to the name they stand for).
fs::path namedFolder(const fs::path& folder);

// Entries of a folder, in byte order of their narrow names.
std::vector<std::pair<std::string, fs::path>> sortedEntries(const fs::path& folder);
// A regular file, not a link to one.
bool isFile(const fs::path& path);

// Everything below a folder, depth first, each folder's entries in byte
// order of their names, a folder right before what it holds.
struct FolderEntry {
    enum class Type { file, folder, other };  // other: links, devices, ...
    std::string path;  // inside the folder, "/" between parts
    Type type;
};
std::vector<FolderEntry> listFolder(const fs::path& folder);

// What --force removes of an earlier run, or why it refuses to.
struct SweepPlan {
    enum class Refusal {
        none,
        foreign,        // `path` is not from an earlier msxrip run
        changed,        // `path` has changed since msxrip wrote it
        notAManifest,   // manifest.json is not an msxrip manifest
    };
    Refusal refusal = Refusal::none;
    std::string path;
    std::vector<std::string> files;    // in the order listed
    std::vector<std::string> folders;  // each after everything inside it
};

// `manifest`: manifest.json's text, when the listing holds it as a file
// and it could be read. `digest` gives a listed file's size and SHA-256.
SweepPlan planSweep(const std::vector<FolderEntry>& listing, const std::optional<std::string>& manifest,
                    const std::function<std::optional<Digest>(const std::string& path)>& digest);

// A file's identity on its host (device and file number): a folder renamed
// into the place of another is told from it, though they hold the same.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    bool operator==(const FileId& other) const { return device == other.device && node == other.node; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};
// The identity of what stands at `path`, a link itself and not what it
// leads to; nothing when nothing is there or it can't be looked at.
std::optional<FileId> fileIdOf(const fs::path& path);

// The run about to be made: what an earlier run must match to be up to date.
struct ThisRun {
    fs::path image;
    std::string version;
};

// Whether a results folder may take a run.
struct FolderCheck {
    enum class Verdict {
        fresh,         // new, or an empty folder
        sweep,         // --force: `plan` removes an earlier run
        upToDate,      // without --force: this very image's run by this version, every file as written
        link,          // a symbolic link
        notAFolder,
        unreadable,
        notEmpty,      // without --force
        refusedSweep,  // --force, but `plan` says why not
    };
    Verdict verdict = Verdict::fresh;
    SweepPlan plan;
    // notEmpty: the folder holds an earlier run that --force would replace.
    bool replaceable = false;
    // The folder's identity when it is there.
    std::optional<FileId> id;
};
FolderCheck checkFolder(const fs::path& folder, bool force, const ThisRun& run);

// Whether two checks of one folder found it the same: the same verdict on
// the same folder (not another put in its place).
bool sameState(const FolderCheck& a, const FolderCheck& b);

// Still new or an empty folder: an earlier image's run may have written there.
bool stillFresh(const fs::path& folder);

// The nearest folder above `folder` that holds an earlier run (an msxrip
// manifest) or is a temporary folder of one: results must not go inside
// another's, which a later --force could then never replace.
std::optional<fs::path> enclosingResults(const fs::path& folder);
// A folder found so (absolute), as shown: from the current folder when it
// lies inside it, else whole.
std::string shownFolder(const fs::path& folder);

// Carries out a plan; on a failure, where it stopped.
struct SweepFailure {
    std::string path;     // as shown
    std::string why;      // the system's message
    std::size_t removed;  // listed files removed before it
    std::size_t listed;
};
std::optional<SweepFailure> sweep(const fs::path& folder, const SweepPlan& plan);

// ---- Writing a folder whole, one run at a time (placing.cpp) ----

// The temporary folder and the lock beside a results folder.
fs::path partialFolder(const fs::path& folder);
fs::path lockFile(const fs::path& folder);
// The same as shown, beside the folder as shown.
std::string partialName(const std::string& folderName);
// Whether a name (the last part of a path) is that of a temporary folder.
bool isPartialName(const std::string& name);
// Whether a name (the last part of a path) is that of a lock file.
bool isLockName(const std::string& name);

// A results folder's lock, held for as long as the object lives; the lock
// file is removed as it is let go.
class FolderLock {
public:
    enum class State {
        held,
        busy,    // another run holds it
        failed,  // the lock file can't be made (`why`)
    };
    // Takes the lock of `folder`, making the folders it lies in and the
    // lock file, for a run that writes there.
    static FolderLock take(const fs::path& folder);
    // For a look that writes nothing, and changes no time: where no lock
    // file is there, no run is writing (nor can yet have touched the
    // folder itself), and the lock is held without one; where one is
    // there, it is taken as above (and removed as it is let go, when
    // nobody held it).
    static FolderLock look(const fs::path& folder);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    State state() const { return state_; }
    const std::string& why() const { return why_; }

private:
    FolderLock() = default;
    static FolderLock take(const fs::path& folder, bool make);
    State state_ = State::failed;
    std::string why_;
    fs::path path_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// A temporary folder left where a run is to make its own: removed, when it
// is a folder (not a link), by the run that holds the lock.
enum class Leftover {
    none,
    removed,
    inTheWay,  // something else stands there
    stuck,     // it could not be removed (`why`)
};
Leftover clearLeftover(const fs::path& partial, std::string& why);

// Puts the whole results in `partial` under `folder`'s name: the earlier
// run that `check` found swept (check.verdict == sweep), an empty folder
// removed, then the rename. On a failure, what and why.
struct PlaceFailure {
    std::optional<SweepFailure> sweep;  // the sweep stopped
    std::string why;                    // otherwise the rename's, or the empty folder's removal's
};
std::optional<PlaceFailure> place(const fs::path& partial, const fs::path& folder, const FolderCheck& check);

}  // namespace msxrip
