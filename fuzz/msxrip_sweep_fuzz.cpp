// The --force sweep planner (planSweep) with the manifest reader inside
// it, in memory: the folder's listing and each file's size and SHA-256 are
// made from the input, no folder on disk. (The reader and writer on their
// own: fuzz_msxrip_manifest.)
//
// Input: a control byte, then the manifest's text up to the first zero
// byte, then the listing's records. Control bits:
//   0  the listing holds manifest.json as a file
//   1  the listing holds SHA256SUMS as a file
//   2  manifest.json could not be read (the planner is given nothing)
//   3  the manifest is written here, from the records, instead of being
//      the input's text
//   4  the listing holds the folders every run makes (extracted, cut, bgmse)
// Each record is an operation byte and what it needs:
//   bits 0-1  0: a path the manifest lists (next byte: which one)
//             1, 2, 3: a new path (next byte: its length, then its bytes;
//             "/" between parts), put at the top, in extracted/ or in cut/
//   bits 2-3  the file's digest against the one listed: 0 the same,
//             1 another size, 2 another SHA-256, 3 unreadable
//   bit  4    (written manifest) the manifest lists the new path, with a
//             size and SHA-256 from the next two bytes
//   bits 5-6  a new path's type: file, folder, other (a link), file
//   bit  7    (written manifest) a name only the manifest lists, any bytes
// The listing is what listFolder gives: every folder of an entry listed
// before it, depth first, each folder's entries in byte order of their
// names, no name empty, ".", ".." or holding a zero byte.
//
// Checks beyond the sanitizers, against the listing and digests given and
// the outputs the manifest lists, never by planning again:
// - a refused plan removes nothing;
// - every file the plan removes is in the listing as a file, a plain path
//   inside the folder, and either a listed output whose digest matches the
//   listing's or, with an msxrip manifest present, manifest.json or
//   SHA256SUMS at the top; none twice;
// - every folder it removes is in the listing as a folder, a plain path,
//   and everything in the listing below it is removed first;
// - a plan that goes ahead removes the whole listing (the folder is left
//   empty for the run), a folder holding a manifest that isn't msxrip's is
//   refused, and one written here is taken as msxrip's;
// - only files of the listing are hashed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "folders.hpp"
#include "manifest.hpp"

// The harness's own branches say nothing of the code under test: left out
// of the coverage the fuzzer goes by, they cost it no time a run.
#define HARNESS __attribute__((no_sanitize("coverage")))

namespace {

using msxrip::Digest;
using msxrip::FolderEntry;
using msxrip::OutputEntry;
using msxrip::SweepPlan;
using Type = FolderEntry::Type;

constexpr char kManifest[] = "manifest.json";
constexpr char kSums[] = "SHA256SUMS";

HARNESS void check(bool ok) {
    if (!ok) std::abort();
}

// Reads the records' bytes; zeros once they run out.
struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool more() const { return at < end; }
    std::uint8_t next() { return at < end ? *at++ : 0; }
};

// A path listFolder could give: parts that are names of a folder's entries.
// (Part by part in place: a vector of parts a call cost more than the plan.)
HARNESS bool plainPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    for (std::size_t at = 0;;) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::size_t length = slash - at;
        if (length == 0 || (length <= 2 && path.compare(at, length, "..", length) == 0)) return false;
        if (slash == path.size()) return true;
        at = slash + 1;
    }
}

// Depth first, each folder's entries in byte order of their names: the
// paths' parts compared in turn, which is the paths' bytes compared with
// "/" below every byte a name can hold (names hold no zero byte).
HARNESS bool depthFirst(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned x = a[k] == '/' ? 0u : static_cast<unsigned char>(a[k]) + 1u;
        const unsigned y = b[k] == '/' ? 0u : static_cast<unsigned char>(b[k]) + 1u;
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

HARNESS bool under(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A new name from the records, made plain: no zero bytes, no empty, "." or
// ".." parts. (Part by part in place, as plainPath reads.)
HARNESS void addPart(std::string& path, std::string& part) {
    if (part.empty()) return;
    if (part.size() <= 2 && part.find_first_not_of('.') == std::string::npos) part += '_';  // "." or ".."
    if (!path.empty()) path += '/';
    path += part;
    part.clear();
}
HARNESS std::string newPath(Reader& r, const std::string& in) {
    const std::size_t length = r.next() % 24u;
    std::string path, part;
    // Room for every byte, a "/" and a "_" that a part may gain, at once.
    path.reserve(in.size() + 2 * length + 2);
    part.reserve(length + 1);
    path = in;
    for (std::size_t k = 0; k < length; ++k) {
        const char c = static_cast<char>(r.next());
        if (c == '/') {
            addPart(path, part);
        } else {
            part += c == '\0' ? '\1' : c;
        }
    }
    addPart(path, part);
    if (path.empty()) path = "_";
    return path;
}

// A SHA-256 field: any string to the reader and the planner, which compare
// it whole, so the byte in two hex digits rather than 64: a string of up to
// fifteen bytes is held in itself, where 64 took a block of the heap at
// every copy (a record's, the manifest's, each digest looked up).
HARNESS const std::string& shaFrom(std::uint8_t b) {
    static std::string made[256];
    std::string& hex = made[b];
    if (hex.empty()) {
        static const char digits[] = "0123456789abcdef";
        hex = {digits[b >> 4], digits[b & 15]};
    }
    return hex;
}

HARNESS Digest digestAgainst(const Digest& listed, unsigned how) {
    Digest d = listed;
    if (how == 1) d.size += 1;
    if (how == 2) d.sha256 = d.sha256.empty() ? std::string("0") : d.sha256.substr(1) + "x";
    return d;
}

// A manifest listing `outputs`, in the fewest bytes: a name of plain
// characters as text, any other as hex (the writer's own is
// fuzz_msxrip_manifest's to check, and costs more than the plan).
HARNESS std::string manifestOf(const std::vector<OutputEntry>& outputs) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "{\"format\":\"msxrip manifest 1\",\"outputs\":[";
    std::size_t room = text.size() + 2;
    for (const auto& o : outputs) room += 2 * o.path.size() + o.sha256.size() + 64;
    text.reserve(room);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const auto& o = outputs[k];
        bool plain = true;
        for (char c : o.path) plain = plain && c >= ' ' && c <= '~' && c != '"' && c != '\\';
        text += k ? ",{" : "{";
        if (plain) {
            text += "\"path\":\"";
            text += o.path;
            text += '"';
        } else {
            text += "\"path\":\"?\",\"path_hex\":\"";
            for (char c : o.path) {
                const auto b = static_cast<unsigned char>(c);
                text += digits[b >> 4];
                text += digits[b & 15];
            }
            text += '"';
        }
        text += ",\"size\":";
        text += std::to_string(o.size);
        text += ",\"sha256\":\"";
        text += o.sha256;
        text += "\"}";
    }
    text += "]}";
    return text;
}

// Outputs by path, for a search among their places by a path.
struct PathOrder {
    HARNESS bool operator()(const OutputEntry* a, const std::string& b) const { return a->path < b; }
    HARNESS bool operator()(const std::string& a, const OutputEntry* b) const { return a < b->path; }
};

// A listing built up in listFolder's shape, with the digest the records
// give each path (the first record of a path gives it).
class Listing {
public:
    struct Entry {
        Type type;
        bool digested = false;            // a record gave its digest...
        std::optional<Digest> digest;     // ...this one, or none (unreadable)
    };

    // The path's entry, added where it may be; nothing where it may not (a
    // path listFolder cannot give, or one in a folder that is not one).
    HARNESS Entry* add(const std::string& path, Type type) {
        if (!plainPath(path)) return nullptr;
        if (const auto there = entries_.find(path); there != entries_.end()) return &there->second;
        // The folders it lies in: the path up to each "/". Those there
        // already come first (every entry's folders are added with it),
        // and each must be a folder. (Nothing is below it yet: that would
        // have added it as a folder.)
        std::size_t slash = path.find('/');
        for (; slash != std::string::npos; slash = path.find('/', slash + 1)) {
            prefix_.assign(path, 0, slash);
            const auto t = entries_.find(prefix_);
            if (t == entries_.end()) break;
            if (t->second.type != Type::folder) return nullptr;
        }
        for (; slash != std::string::npos; slash = path.find('/', slash + 1)) {
            entries_.emplace(path.substr(0, slash), Entry{Type::folder, false, std::nullopt});
        }
        return &entries_.emplace(path, Entry{type, false, std::nullopt}).first->second;
    }
    // Each path's entry.
    HARNESS const Entry* find(const std::string& path) const {
        const auto e = entries_.find(path);
        return e == entries_.end() ? nullptr : &e->second;
    }
    HARNESS std::vector<FolderEntry> entries() const {
        std::vector<FolderEntry> all;
        all.reserve(entries_.size());
        for (const auto& [path, entry] : entries_) all.push_back({path, entry.type});
        // Depth first, each folder's entries in byte order of their names.
        std::sort(all.begin(), all.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return depthFirst(a.path, b.path); });
        return all;
    }

private:
    // Hashed: a look-up in a tree compares several paths, each through
    // the fuzzer's hook on memcmp, and the order comes from entries().
    std::unordered_map<std::string, Entry> entries_;
    std::string prefix_;  // a folder's path looked up, its room kept
};

// A record's digest for the entry of its path, where it is the first
// record of it: `how` 3 makes it unreadable.
HARNESS void digestFor(Listing::Entry* entry, const Digest& own, unsigned how) {
    if (entry == nullptr || entry->digested) return;
    entry->digested = true;
    if (how != 3) entry->digest = digestAgainst(own, how);
}

}  // namespace

extern "C" HARNESS int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const bool hasManifest = control & 1, hasSums = control & 2, unreadable = control & 4, written = control & 8,
               runFolders = control & 16;
    const std::uint8_t* end = data + size;
    const std::uint8_t* zero = std::find(data + 1, end, std::uint8_t{0});
    std::string text(reinterpret_cast<const char*>(data + 1), static_cast<std::size_t>(zero - (data + 1)));
    Reader r{zero == end ? end : zero + 1, end};

    // What the manifest lists: the reader's view of the input's text, or
    // what is written here.
    std::optional<std::vector<OutputEntry>> listed;
    if (!written) {
        listed = msxrip::listedOutputs(text);
    } else {
        listed.emplace();
    }

    Listing listing;
    if (hasManifest) listing.add(kManifest, Type::file);
    if (hasSums) listing.add(kSums, Type::file);
    if (runFolders) {
        for (const char* f : {"extracted", "cut", "bgmse"}) listing.add(f, Type::folder);
    }
    // The outputs a record may name: the reader's, or those written so far.
    static const std::vector<OutputEntry> kNone;
    const std::vector<OutputEntry>& readOutputs = listed && !written ? *listed : kNone;
    for (int records = 0; r.more() && records < 64; ++records) {
        const std::uint8_t op = r.next();
        const unsigned kind = op & 3u, how = (op >> 2) & 3u;
        if (written && (op & 0x80)) {
            OutputEntry only;
            const std::size_t length = r.next() % 24u;
            for (std::size_t k = 0; k < length; ++k) only.path += static_cast<char>(r.next());
            only.size = r.next();
            only.sha256 = shaFrom(r.next());
            listed->push_back(std::move(only));
            continue;
        }
        if (kind == 0) {
            const auto& from = written ? *listed : readOutputs;
            if (from.empty()) {
                r.next();
                continue;
            }
            const OutputEntry& o = from[r.next() % from.size()];
            digestFor(listing.add(o.path, Type::file), {o.size, o.sha256}, how);
            continue;
        }
        const std::string path = newPath(r, kind == 1 ? "" : kind == 2 ? "extracted" : "cut");
        const unsigned t = (op >> 5) & 3u;
        const Type type = t == 1 ? Type::folder : t == 2 ? Type::other : Type::file;
        const Digest own{r.next(), shaFrom(r.next())};
        if (written && (op & 0x10)) listed->push_back({path, own.size, own.sha256, "", ""});
        digestFor(listing.add(path, type), own, how);
    }
    const std::vector<FolderEntry> entries = listing.entries();

    std::optional<std::string> manifest;
    if (written) {
        manifest = manifestOf(*listed);
    } else {
        manifest = std::move(text);  // (read already: no copy of it)
    }
    if (unreadable) manifest.reset();

    auto typeIs = [&](const std::string& path, Type type) {
        const auto* e = listing.find(path);
        return e != nullptr && e->type == type;
    };
    // A file no record gave a digest: empty, as the run's own files are.
    auto digestOf = [&](const std::string& path) -> std::optional<Digest> {
        const auto* e = listing.find(path);
        return e == nullptr || !e->digested ? std::optional<Digest>(Digest{0, ""}) : e->digest;
    };
    auto digest = [&](const std::string& path) -> std::optional<Digest> {
        check(typeIs(path, Type::file));
        return digestOf(path);
    };
    const SweepPlan plan = msxrip::planSweep(entries, manifest, digest);

    // The outputs the planner may go by: only where manifest.json is in the
    // folder, could be read and is msxrip's.
    const bool manifestFile = typeIs(kManifest, Type::file);
    const bool msxripManifest = manifestFile && manifest && (written || listed.has_value());
    // Their places, by path (each path's outputs as listed: any may match).
    std::vector<const OutputEntry*> outputs;
    if (msxripManifest) {
        outputs.reserve(listed->size());
        for (const auto& o : *listed) outputs.push_back(&o);
        std::stable_sort(outputs.begin(), outputs.end(),
                         [](const OutputEntry* a, const OutputEntry* b) { return a->path < b->path; });
    }
    const auto outputsAt = [&](const std::string& path) {
        return std::equal_range(outputs.begin(), outputs.end(), path, PathOrder{});
    };

    if (plan.refusal != SweepPlan::Refusal::none) {
        check(plan.files.empty() && plan.folders.empty());
    }
    if (manifestFile && !msxripManifest) check(plan.refusal == SweepPlan::Refusal::notAManifest);
    if (written && msxripManifest) check(plan.refusal != SweepPlan::Refusal::notAManifest);

    // What the plan removes, by views of its own paths.
    std::unordered_set<std::string_view> planned;
    planned.reserve(plan.files.size() + plan.folders.size());
    for (const auto& f : plan.files) {
        check(planned.insert(f).second);
        check(plainPath(f) && typeIs(f, Type::file));
        const auto range = outputsAt(f);
        if (range.first == range.second) {
            check(msxripManifest && (f == kManifest || f == kSums));
            continue;
        }
        const auto d = digestOf(f);
        bool matches = false;
        for (auto o = range.first; o != range.second; ++o) {
            matches = matches || (d && d->size == (*o)->size && d->sha256 == (*o)->sha256);
        }
        check(matches);
    }
    for (const auto& f : plan.folders) {
        check(plainPath(f) && typeIs(f, Type::folder));
        for (const auto& e : entries) {
            if (under(e.path, f)) check(planned.count(std::string_view(e.path)) == 1);
        }
        check(planned.insert(f).second);
    }
    if (plan.refusal == SweepPlan::Refusal::none) {
        for (const auto& e : entries) check(planned.count(std::string_view(e.path)) == 1);
    }
    return 0;
}
