// Results folders: where each image's go, when two are one folder, the
// check before each run (new or empty; with --force, exactly an earlier
// run's outputs), and the sweep that --force makes of an earlier run.
//
// The sweep is planned before anything is removed, from the folder's
// listing and its manifest: a file the manifest doesn't list, a listed file
// that changed, or a manifest that isn't msxrip's refuses the whole folder.
#pragma once

#include <cstddef>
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

// Whether a results folder may take a run.
struct FolderCheck {
    enum class Verdict {
        fresh,         // new, or an empty folder
        sweep,         // --force: `plan` removes an earlier run
        link,          // a symbolic link
        notAFolder,
        unreadable,
        notEmpty,      // without --force
        refusedSweep,  // --force, but `plan` says why not
    };
    Verdict verdict = Verdict::fresh;
    SweepPlan plan;
};
FolderCheck checkFolder(const fs::path& folder, bool force);

// Still new or an empty folder: an earlier image's run may have written there.
bool stillFresh(const fs::path& folder);

// Carries out a plan; on a failure, where it stopped.
struct SweepFailure {
    std::string path;     // as shown
    std::string why;      // the system's message
    std::size_t removed;  // listed files removed before it
    std::size_t listed;
};
std::optional<SweepFailure> sweep(const fs::path& folder, const SweepPlan& plan);

}  // namespace msxrip
