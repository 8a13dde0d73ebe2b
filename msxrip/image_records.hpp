// What one image's run writes down of its results folder, apart from
// running its programs (image_run.cpp): the folder's listing and digests,
// the manifest and the sums, and the counts the summary gives. The rule
// for a program's warning lines and who made each file, which tests call
// too, are declared in image_run.hpp and defined beside these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chunkstarts.hpp"
#include "crew.hpp"
#include "image_run.hpp"
#include "manifest.hpp"
#include "names.hpp"

namespace msxrip {

// An entry of a folder as its listing gives it: whether it is a folder or
// a regular file (a link is neither), from the type the listing holds, so
// that an image of thousands of files costs no look at each of them.
// Only the name is kept: the path is made where a file is read, on the
// thread that reads it.
struct Listed {
    std::string name;
    bool folder = false;
    bool file = false;
};

// In byte order of the names.
std::vector<Listed> listed(const fs::path& folder);
// `entries` in byte order of their names (no two the same), as listed()
// gives them.
std::vector<Listed> inNameOrder(std::vector<Listed> entries);

// The digest of each of `count` files (the k-th at pathOf(k)), and its
// first bytes, on up to `threads` threads of `crew` at once, each taking
// the next file not yet taken: an image of thousands of small files is
// hashed at the speed of every core, and the digests come back in the
// order of k.
struct Hashed {
    std::optional<Digest> digest;
    std::uint8_t head[tunerip::kTagLength] = {};
};
std::vector<Hashed> hashAll(Crew& crew, std::size_t count, const std::function<fs::path(std::size_t)>& pathOf,
                            unsigned threads);

// How the records of a run came out.
struct Records {
    // Outputs that could not be read (inside the folder, "/" between
    // parts), in the order listed: neither record is written then.
    std::vector<std::string> unreadable;
    // Otherwise the record that could not be written, or "".
    std::string unwritten;
    bool whole() const { return unreadable.empty() && unwritten.empty(); }
};

// Every output of the results folder at `folder` (but the manifest and
// the sums; depth first, each folder's entries in byte order of their
// names) with its digest and who made it, added to `manifest`'s outputs;
// then manifest.json and SHA256SUMS. `extracted`: extracted/ as
// d88extract left it, nothing having written there since; its files'
// digests taken already, `extractedDigests[k]` that of `extracted[k]`
// (none: unreadable, or no file). The other outputs are hashed on up to
// `threads` threads of `crew`.
Records writeRecords(const fs::path& folder, const std::vector<Listed>& extracted,
                     const std::vector<std::optional<Digest>>& extractedDigests, const RunFacts& facts, Crew& crew,
                     unsigned threads, Manifest& manifest);

// What the summary counts in a results folder: the chunks in each of
// cut/'s folders, the sections bgmsediv wrote in bgmse/.
struct ResultCounts {
    std::size_t chunks = 0;
    std::size_t sections = 0;
};
ResultCounts countResults(const fs::path& folder);

}  // namespace msxrip
