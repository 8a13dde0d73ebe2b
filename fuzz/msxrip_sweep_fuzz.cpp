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
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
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

// Bytes compared here one by one, not through memcmp: the sanitizer hands
// every memcmp's bytes to the fuzzer as a hint, and the harness's own
// comparisons are none.
HARNESS bool same(const char* a, std::size_t n, const std::string& b) {
    if (n != b.size()) return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}
HARNESS bool same(const std::string& a, const std::string& b) { return same(a.data(), a.size(), b); }
HARNESS bool before(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (a[k] != b[k]) return static_cast<unsigned char>(a[k]) < static_cast<unsigned char>(b[k]);
    }
    return a.size() < b.size();
}

// A path listFolder could give: parts that are names of a folder's entries.
// (Part by part in place: a vector of parts a call cost more than the plan.)
HARNESS bool plainPath(const std::string& path) {
    for (char c : path) {
        if (c == '\0') return false;
    }
    for (std::size_t at = 0;;) {
        std::size_t slash = at;
        while (slash < path.size() && path[slash] != '/') ++slash;
        const std::size_t length = slash - at;
        if (length == 0 || (length <= 2 && path[at] == '.' && path[slash - 1] == '.')) return false;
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
    if (path.size() <= folder.size() || path[folder.size()] != '/') return false;
    for (std::size_t k = 0; k < folder.size(); ++k) {
        if (path[k] != folder[k]) return false;
    }
    return true;
}

// A new name from the records, made plain: no zero bytes, no empty, "." or
// ".." parts. Built in place: each part's bytes go straight into the path,
// "/" before every part but a first at the top.
HARNESS std::string newPath(Reader& r, const std::string& in) {
    const std::size_t length = r.next() % 24u;
    std::string path;
    // Room for every byte, a "/" and a "_" that a part may gain, at once.
    path.reserve(in.size() + 2 * length + 2);
    path = in;
    std::size_t part = std::string::npos;  // where the part being read begins
    auto endPart = [&]() HARNESS {
        if (part == std::string::npos) return;
        const std::size_t n = path.size() - part;
        if (n <= 2 && path[part] == '.' && path.back() == '.') path += '_';  // "." or ".."
        part = std::string::npos;
    };
    for (std::size_t k = 0; k < length; ++k) {
        const char c = static_cast<char>(r.next());
        if (c == '/') {
            endPart();
            continue;
        }
        if (part == std::string::npos) {
            if (!path.empty()) path += '/';
            part = path.size();
        }
        path += c == '\0' ? '\1' : c;
    }
    endPart();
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

// A manifest listing `outputs`, in the fewest bytes, into `text`: a name of
// plain characters as text, any other as hex (the writer's own is
// fuzz_msxrip_manifest's to check, and costs more than the plan).
HARNESS void manifestOf(const std::vector<OutputEntry>& outputs, std::string& text) {
    static const char digits[] = "0123456789abcdef";
    static const char head[] = "{\"format\":\"msxrip manifest 1\",\"outputs\":[";
    std::size_t room = sizeof head + 2;
    for (const auto& o : outputs) room += 2 * o.path.size() + o.sha256.size() + 64;
    text.clear();
    text.reserve(room);
    text += head;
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
        char number[24];
        const auto end = std::to_chars(number, number + sizeof number, o.size).ptr;
        text.append(number, static_cast<std::size_t>(end - number));
        text += ",\"sha256\":\"";
        text += o.sha256;
        text += "\"}";
    }
    text += "]}";
}

// Outputs by path, for a search among their places by a path.
struct PathOrder {
    HARNESS bool operator()(const OutputEntry* a, const std::string& b) const { return before(a->path, b); }
    HARNESS bool operator()(const std::string& a, const OutputEntry* b) const { return before(a, b->path); }
};

// A listing built up in listFolder's shape, with the digest the records
// give each path (the first record of a path gives it): the entries in one
// vector, found through a table of their places hashed by path (kept from
// run to run, each slot a run fills cleared as it ends), and sorted in
// place once all are in.
class Listing {
public:
    static constexpr std::size_t none = ~std::size_t{0};

    // What a record gave a path: the digest it is listed with and how the
    // file's own differs from it (digestOf). The SHA-256 is the listed
    // output's own or shaFrom's, each held in place for the run.
    struct Given {
        bool digested = false;   // a record gave its digest...
        unsigned how = 0;        // ...this way (3: unreadable)...
        std::uint64_t size = 0;  // ...against these
        const std::string* sha256 = nullptr;
    };

    Listing() = default;
    HARNESS ~Listing() {
        for (const Info& i : info_) slots()[i.slot] = 0;
        all_.clear();
        info_.clear();
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // The path's entry, added where it may be; none where it may not (a
    // path listFolder cannot give, or one in a folder that is not one).
    HARNESS std::size_t add(std::string path, Type type) {
        if (!plainPath(path)) return none;
        if (const std::size_t there = find(path.data(), path.size()); there != none) return there;
        // The folders it lies in: the path up to each "/". Those there
        // already come first (every entry's folders are added with it),
        // and each must be a folder. (Nothing is below it yet: that would
        // have added it as a folder.)
        std::size_t slash = path.find('/');
        for (; slash != std::string::npos; slash = path.find('/', slash + 1)) {
            const std::size_t t = find(path.data(), slash);
            if (t == none) break;
            if (all_[t].type != Type::folder) return none;
        }
        for (; slash != std::string::npos; slash = path.find('/', slash + 1)) put(path.substr(0, slash), Type::folder);
        return put(std::move(path), type);
    }
    HARNESS Given& given(std::size_t at) { return info_[at].given; }
    HARNESS const Given* givenFor(const std::string& path) const {
        const std::size_t at = find(path);
        return at == none ? nullptr : &info_[at].given;
    }
    // Each path's place in entries(), none where it isn't listed.
    HARNESS std::size_t find(const std::string& path) const { return find(path.data(), path.size()); }
    HARNESS bool typeIs(const std::string& path, Type type) const {
        const std::size_t at = find(path);
        return at != none && all_[at].type == type;
    }
    // Depth first, each folder's entries in byte order of their names:
    // sorted once, where every place found after is in the sorted order.
    HARNESS const std::vector<FolderEntry>& entries() {
        static std::vector<std::uint32_t> order;
        static std::vector<FolderEntry> sorted;
        static std::vector<Info> info;
        order.clear();
        for (std::size_t k = 0; k < all_.size(); ++k) order.push_back(static_cast<std::uint32_t>(k));
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return depthFirst(all_[a].path, all_[b].path); });
        sorted.clear();
        info.clear();
        for (std::size_t k = 0; k < order.size(); ++k) {
            sorted.push_back(std::move(all_[order[k]]));
            info.push_back(info_[order[k]]);
            slots()[info.back().slot] = static_cast<std::uint32_t>(k + 1);
        }
        all_.swap(sorted);
        info_.swap(info);
        return all_;
    }

private:
    struct Info {
        std::uint32_t slot;  // its place's slot
        Given given;
    };
    // Kept from run to run, as the table is (one listing at a time): their
    // blocks stop growing at the largest listing, where a block a run took
    // the allocator's time and the fill of every byte it hands out.
    std::vector<FolderEntry>& all_ = held<FolderEntry>();
    std::vector<Info>& info_ = held<Info>();
    template <class T>
    HARNESS static std::vector<T>& held() {
        static std::vector<T> v;
        return v;
    }

    // The table: a place plus one in each slot, 0 where free, never more
    // than half full. Room for the entries of most runs (64 records of
    // paths of up to 13 parts each, and a manifest's), doubled where a
    // run's outputs name more.
    HARNESS static std::vector<std::uint32_t>& slots() {
        static std::vector<std::uint32_t> table(4096, 0);
        return table;
    }
    HARNESS static std::size_t hash(const char* p, std::size_t n) {
        std::uint32_t h = 2166136261u;
        for (std::size_t k = 0; k < n; ++k) h = (h ^ static_cast<unsigned char>(p[k])) * 16777619u;
        return h;
    }
    HARNESS std::size_t find(const char* p, std::size_t n) const {
        const auto& table = slots();
        const std::size_t mask = table.size() - 1;
        for (std::size_t s = hash(p, n) & mask;; s = (s + 1) & mask) {
            if (table[s] == 0) return none;
            if (same(p, n, all_[table[s] - 1].path)) return table[s] - 1;
        }
    }
    HARNESS void place(std::size_t at) {
        auto& table = slots();
        const std::size_t mask = table.size() - 1;
        std::size_t s = hash(all_[at].path.data(), all_[at].path.size()) & mask;
        while (table[s] != 0) s = (s + 1) & mask;
        table[s] = static_cast<std::uint32_t>(at + 1);
        info_[at].slot = static_cast<std::uint32_t>(s);
    }
    HARNESS std::size_t put(std::string path, Type type) {
        auto& table = slots();
        all_.push_back({std::move(path), type});
        info_.push_back({0, Given{}});
        if (2 * all_.size() >= table.size()) {
            table.assign(2 * table.size(), 0);
            for (std::size_t k = 0; k + 1 < all_.size(); ++k) place(k);
        }
        place(all_.size() - 1);
        return all_.size() - 1;
    }
};


// A record's digest for the entry of its path, where it is the first
// record of it: `how` 3 makes it unreadable.
HARNESS void digestFor(Listing& listing, std::size_t at, std::uint64_t size, const std::string& sha256, unsigned how) {
    if (at == Listing::none) return;
    Listing::Given& g = listing.given(at);
    if (g.digested) return;
    g = {true, how, size, &sha256};
}

// The file's digest as the records gave it: the one listed, of another
// size (1), another SHA-256 (2), or unreadable (3). A file no record gave a
// digest: empty, as the run's own files are.
HARNESS std::optional<Digest> digestOf(const Listing::Given* g) {
    if (g == nullptr || !g->digested) return Digest{0, ""};
    if (g->how == 3) return std::nullopt;
    Digest d{g->size + (g->how == 1 ? 1 : 0), {}};
    const std::string& sha = *g->sha256;
    if (g->how != 2) {
        d.sha256 = sha;
    } else if (sha.empty()) {
        d.sha256 = "0";
    } else {
        d.sha256.reserve(sha.size());
        d.sha256.append(sha, 1, std::string::npos);
        d.sha256 += 'x';
    }
    return d;
}

}  // namespace

extern "C" HARNESS int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const bool hasManifest = control & 1, hasSums = control & 2, unreadable = control & 4, written = control & 8,
               runFolders = control & 16;
    const std::uint8_t* end = data + size;
    const std::uint8_t* zero = std::find(data + 1, end, std::uint8_t{0});
    // manifest.json's text, in a string kept from run to run (it stops
    // growing at the longest input): the input's, or one written here.
    static std::optional<std::string> text(std::in_place);
    Reader r{zero == end ? end : zero + 1, end};

    // What the manifest lists: the reader's view of the input's text, or
    // what is written here (one output a record at most, so their places
    // hold for the run).
    std::optional<std::vector<OutputEntry>> listed;
    if (!written) {
        text->assign(reinterpret_cast<const char*>(data + 1), static_cast<std::size_t>(zero - (data + 1)));
        listed = msxrip::listedOutputs(*text);
    } else {
        listed.emplace().reserve(64);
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
            digestFor(listing, listing.add(o.path, Type::file), o.size, o.sha256, how);
            continue;
        }
        std::string path = newPath(r, kind == 1 ? "" : kind == 2 ? "extracted" : "cut");
        const unsigned t = (op >> 5) & 3u;
        const Type type = t == 1 ? Type::folder : t == 2 ? Type::other : Type::file;
        const std::uint64_t ownSize = r.next();
        const std::string& ownSha = shaFrom(r.next());
        if (written && (op & 0x10)) listed->push_back({path, ownSize, ownSha, "", ""});
        digestFor(listing, listing.add(std::move(path), type), ownSize, ownSha, how);
    }
    const std::vector<FolderEntry>& entries = listing.entries();

    if (written) manifestOf(*listed, *text);
    static const std::optional<std::string> kUnread;
    const std::optional<std::string>& manifest = unreadable ? kUnread : text;

    auto digest = [&](const std::string& path) -> std::optional<Digest> {
        check(listing.typeIs(path, Type::file));
        return digestOf(listing.givenFor(path));
    };
    const SweepPlan plan = msxrip::planSweep(entries, manifest, digest);

    // The outputs the planner may go by: only where manifest.json is in the
    // folder, could be read and is msxrip's.
    const bool manifestFile = listing.typeIs(kManifest, Type::file);
    const bool msxripManifest = manifestFile && manifest && (written || listed.has_value());
    // Their places, by path (each path's outputs as listed: any may match).
    std::vector<const OutputEntry*> outputs;
    if (msxripManifest) {
        outputs.reserve(listed->size());
        for (const auto& o : *listed) outputs.push_back(&o);
        std::stable_sort(outputs.begin(), outputs.end(),
                         [](const OutputEntry* a, const OutputEntry* b) { return before(a->path, b->path); });
    }
    const auto outputsAt = [&](const std::string& path) {
        return std::equal_range(outputs.begin(), outputs.end(), path, PathOrder{});
    };

    if (plan.refusal != SweepPlan::Refusal::none) {
        check(plan.files.empty() && plan.folders.empty());
    }
    if (manifestFile && !msxripManifest) check(plan.refusal == SweepPlan::Refusal::notAManifest);
    if (written && msxripManifest) check(plan.refusal != SweepPlan::Refusal::notAManifest);

    // What the plan removes, by the places of its paths in the listing
    // (a path not in it fails its check at once).
    std::vector<bool> planned(entries.size());
    for (const auto& f : plan.files) {
        const std::size_t at = listing.find(f);
        check(at != Listing::none && !planned[at]);
        planned[at] = true;
        check(plainPath(f) && entries[at].type == Type::file);
        const auto range = outputsAt(f);
        if (range.first == range.second) {
            check(msxripManifest && (same(f, kManifest) || same(f, kSums)));
            continue;
        }
        const auto d = digestOf(&listing.given(at));
        bool matches = false;
        for (auto o = range.first; o != range.second; ++o) {
            matches = matches || (d && d->size == (*o)->size && same(d->sha256, (*o)->sha256));
        }
        check(matches);
    }
    for (const auto& f : plan.folders) {
        const std::size_t at = listing.find(f);
        check(at != Listing::none && plainPath(f) && entries[at].type == Type::folder);
        // Everything below it comes right after it, depth first.
        for (std::size_t k = at + 1; k < entries.size() && under(entries[k].path, f); ++k) check(planned[k]);
        check(!planned[at]);
        planned[at] = true;
    }
    if (plan.refusal == SweepPlan::Refusal::none) {
        for (std::size_t k = 0; k < entries.size(); ++k) check(planned[k]);
    }
    return 0;
}
