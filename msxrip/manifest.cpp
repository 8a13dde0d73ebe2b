#include "manifest.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/diskname.hpp"
#include "layout.hpp"
#include "names.hpp"
#include "textbytes.hpp"

namespace msxrip {

namespace {

using nlohmann::json;

constexpr char kFormat[] = "msxrip manifest 1";

void putName(json& object, const std::string& key, const std::string& bytes) {
    object[key] = bytes;  // odd bytes become U+FFFD when dumped
    if (!isUtf8(bytes)) object[key + "_hex"] = hexOf(bytes);
}

// An extracted file's name in a path inside the results folder
// (extracted/FILE, cut/FILE/...), changed by `change`; every other path as
// it is.
template <class Change>
std::string withFileName(const std::string& path, Change change) {
    for (const std::string top : {kExtracted, kCut}) {
        const std::string prefix = top + "/";
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::size_t end = std::min(path.find('/', prefix.size()), path.size());
        return prefix + change(path.substr(prefix.size(), end - prefix.size())) + path.substr(end);
    }
    return path;
}

// The manifest names an extracted file by the bytes of the entry it came
// from, on every host: where names are text the file carries the entry's
// text (names.hpp), which goes back to its bytes here (where names are
// bytes, both ways leave every path as it is)...
std::string recordedPath(const std::string& path) {
    if (!common::kNamesAreText) return path;
    return withFileName(path, [](const std::string& file) { return entryNameOf(file).value_or(file); });
}


bool byPath(const OutputEntry& a, const OutputEntry& b) { return a.path < b.path; }

// The outputs come listed depth first, which is mostly their order by
// path already: a look before the sort spares moving thousands of them.
void sortByPath(std::vector<OutputEntry>& entries) {
    if (!std::is_sorted(entries.begin(), entries.end(), byPath)) std::sort(entries.begin(), entries.end(), byPath);
}

// The document as manifest.json records it, whichever writer writes it:
// every path by its entry's bytes, the outputs sorted by path.
void asRecorded(Manifest& manifest) {
    for (auto& o : manifest.outputs) {
        o.path = recordedPath(o.path);
        o.source = recordedPath(o.source);
    }
    for (auto& r : manifest.runs) {
        for (auto& a : r.args) a = recordedPath(a);
    }
    sortByPath(manifest.outputs);
}

}  // namespace

// ... and forth again when an earlier manifest is read against the files.
std::string hostPathOf(std::string recorded) {
    if (!common::kNamesAreText) return recorded;
    return withFileName(recorded, extractedName);
}

namespace {

// Where the run of plain bytes from `i` ends, of `n`: out of the fuzzer's
// count (MSXRIP_UNCOUNTED), and an index, not a pointer, so that the caller
// does no pointer arithmetic for it.
MSXRIP_UNCOUNTED std::size_t plainEnd(const unsigned char* p, std::size_t i, std::size_t n) {
    while (i < n && kJsonPlain.is[p[i]]) ++i;
    return i;
}

// A line break and the indent of a level, as one string to take a prefix
// of: ",\n" then the spaces of the deepest level a manifest has (the runs'
// args and warnings, four down), so that each break is one append.
constexpr char kBreak[] = ",\n        ";
constexpr std::size_t kDeepest = (sizeof kBreak - 3) / 2;

// manifest.json written as the JSON library dumps the same document (keys
// in byte order, two spaces a level, "[]" for an empty array, UTF-8 kept,
// odd bytes as U+FFFD): by hand, since an image of thousands of files
// spends more in building and dumping the library's tree than in hashing
// them. The library's own dump of the same tree is the reference the
// tests hold this to.
class Writer {
public:
    std::string text;

    // A string, escaped as the library escapes it (quote, backslash, \b \f
    // \n \r \t, other controls as \u00XX; DEL and well-formed UTF-8 as
    // they are) and with its odd bytes replaced as the library replaces
    // them: each byte that begins no sequence, and each sequence cut short
    // (by a byte that cannot follow, which is then read again, or by the
    // end), becomes one U+FFFD. Gives whether the bytes were well-formed
    // UTF-8. The runs that need nothing done are copied whole.
    bool string(const std::string& s) {
        static const char kHex[] = "0123456789abcdef";
        text += '"';
        bool wellFormed = true;
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        std::size_t plain = 0;  // where the run not yet copied begins
        for (std::size_t i = plainEnd(p, 0, n); i < n; i = plainEnd(p, i, n)) {
            const unsigned char c = p[i];
            if (c >= 0x80) {
                const Utf8Lead lead = utf8Lead(c);
                const std::size_t fit = utf8Fitting(p + i, n - i, lead);
                if (lead.more != 0 && fit == lead.more) {
                    i += 1 + fit;
                    continue;
                }
                // Cut short: the lead and the continuations that fit it.
                appendBytes(text, s.data() + plain, i - plain);
                i += 1 + fit;
                plain = i;
                put("\xEF\xBF\xBD");
                wellFormed = false;
                continue;
            }
            appendBytes(text, s.data() + plain, i - plain);
            plain = ++i;
            switch (c) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '\b': put("\\b"); break;
            case '\f': put("\\f"); break;
            case '\n': put("\\n"); break;
            case '\r': put("\\r"); break;
            case '\t': put("\\t"); break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                appendBytes(text, escape, sizeof escape);
            }
            }
        }
        appendBytes(text, s.data() + plain, n - plain);
        text += '"';
        return wellFormed;
    }
    // A number's digits, through no string of their own.
    template <class Integer>
    void number(Integer n) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        appendBytes(text, digits, static_cast<std::size_t>(end - digits));
    }

    // Members and elements: open, then each after item(), then close.
    void open(char bracket) {
        text += bracket;
        ++depth_;
        empty_ = true;
    }
    void key(std::string_view name) {
        item();
        text += '"';
        put(name);
        put("\": ");
    }
    void item() {
        // The first item of a level follows its bracket on a line of its
        // own; every later one, a comma.
        breakLine(!empty_);
        empty_ = false;
    }
    // The level it closes held something unless its bracket comes right
    // after the opening one; the level it returns to holds at least what
    // it closes.
    void close(char bracket) {
        --depth_;
        if (!empty_) breakLine(false);
        empty_ = false;
        text += bracket;
    }
    void name(std::string_view key, const std::string& bytes) {
        this->key(key);
        if (string(bytes)) return;
        breakLine(true);
        text += '"';
        put(key);
        put("_hex\": \"");
        appendHex(text, bytes);
        text += '"';
    }
    // A key and its value.
    void field(std::string_view name, const std::string& s) {
        key(name);
        string(s);
    }
    void field(std::string_view name, std::uint64_t n) {
        key(name);
        number(n);
    }
    void field(std::string_view name, int n) {
        key(name);
        number(n);
    }
    void field(std::string_view name, const std::vector<std::string>& all) {
        key(name);
        strings(all);
    }
    void strings(const std::vector<std::string>& all) {
        open('[');
        for (const auto& s : all) {
            item();
            string(s);
        }
        close(']');
    }

private:
    unsigned depth_ = 0;  // levels open
    bool empty_ = true;   // nothing in the innermost level yet

    void put(std::string_view bytes) { appendBytes(text, bytes.data(), bytes.size()); }
    // A line break (after a comma where `comma` says) and the indent of
    // the levels open.
    void breakLine(bool comma) {
        const std::size_t at = comma ? 0 : 1, indent = 2 * depth_;
        if (indent <= 2 * kDeepest) {
            appendBytes(text, kBreak + at, 2 - at + indent);
        } else {
            appendBytes(text, kBreak + at, 2 - at);
            text.append(indent, ' ');
        }
    }
};

// manifest.json of a manifest as recorded already, its outputs in the
// order given.
std::string textOf(const Manifest& manifest, const std::vector<const OutputEntry*>& outputs) {
    Writer w;
    // About what the text takes, so that it grows once: the bytes of its
    // strings (as they are; escapes and odd bytes grow it past this) and
    // what its keys, brackets and indents take around them.
    std::size_t bytes = 256 + manifest.version.size() + manifest.image.name.size() + manifest.image.sha256.size() +
                        manifest.image.kind.size();
    for (const OutputEntry* o : outputs) bytes += 128 + o->path.size() + o->program.size() + o->sha256.size() + o->source.size();
    for (const auto& r : manifest.runs) {
        bytes += 128 + r.program.size() + r.folder.size();
        for (const auto* all : {&r.args, &r.warnings}) {
            for (const auto& s : *all) bytes += 8 + s.size();
        }
    }
    w.text.reserve(bytes);
    w.open('{');
    w.field("format", kFormat);
    w.key("image");
    w.open('{');
    w.field("kind", manifest.image.kind);
    w.name("name", manifest.image.name);
    w.field("sha256", manifest.image.sha256);
    w.field("size", manifest.image.size);
    w.close('}');
    w.key("outputs");
    w.open('[');
    for (const OutputEntry* p : outputs) {
        const OutputEntry& o = *p;
        w.item();
        w.open('{');
        w.name("path", o.path);
        w.field("program", o.program);
        w.field("sha256", o.sha256);
        w.field("size", o.size);
        w.name("source", o.source);
        w.close('}');
    }
    w.close(']');
    w.key("runs");
    w.open('[');
    for (const auto& r : manifest.runs) {
        w.item();
        w.open('{');
        w.field("args", r.args);
        w.field("folder", r.folder);
        w.field("program", r.program);
        w.field("status", r.status);
        w.field("warnings", r.warnings);
        w.close('}');
    }
    w.close(']');
    w.field("version", manifest.version);
    w.close('}');
    w.text += '\n';
    return std::move(w.text);
}

// The outputs in the order of the vector.
std::vector<const OutputEntry*> inOrder(const std::vector<OutputEntry>& outputs) {
    std::vector<const OutputEntry*> all;
    all.reserve(outputs.size());
    for (const auto& o : outputs) all.push_back(&o);
    return all;
}

}  // namespace

std::string manifestText(const Manifest& manifest) {
    // Where names are bytes, a manifest is its own record but for the order
    // of its outputs: their places are sorted, not copies of thousands of
    // them. (The sort's steps depend on its comparisons alone, so outputs
    // of one path come in the order a sort of the outputs themselves gives.)
    if (!common::kNamesAreText) {
        std::vector<const OutputEntry*> sorted = inOrder(manifest.outputs);
        const auto before = [](const OutputEntry* a, const OutputEntry* b) { return byPath(*a, *b); };
        if (!std::is_sorted(sorted.begin(), sorted.end(), before)) std::sort(sorted.begin(), sorted.end(), before);
        return textOf(manifest, sorted);
    }
    Manifest recorded = manifest;
    asRecorded(recorded);
    return textOf(recorded, inOrder(recorded.outputs));
}

// The same document through the library's own tree and dump.
std::string manifestTextByLibrary(Manifest manifest) {
    asRecorded(manifest);
    json root = json::object();
    root["format"] = kFormat;
    root["version"] = manifest.version;
    json image = json::object();
    putName(image, "name", manifest.image.name);
    image["size"] = manifest.image.size;
    image["sha256"] = manifest.image.sha256;
    image["kind"] = manifest.image.kind;
    root["image"] = std::move(image);
    json outputs = json::array();
    for (const auto& o : manifest.outputs) {
        json e = json::object();
        putName(e, "path", o.path);
        e["size"] = o.size;
        e["sha256"] = o.sha256;
        e["program"] = o.program;
        putName(e, "source", o.source);
        outputs.push_back(std::move(e));
    }
    root["outputs"] = std::move(outputs);
    json runs = json::array();
    for (const auto& r : manifest.runs) {
        json e = json::object();
        e["program"] = r.program;
        e["folder"] = r.folder;
        e["args"] = r.args;
        e["status"] = r.status;
        e["warnings"] = r.warnings;
        runs.push_back(std::move(e));
    }
    root["runs"] = std::move(runs);
    return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string sumsText(const std::vector<OutputEntry>& entries, const std::vector<OutputEntry>& more) {
    // Their places in order, not the entries moved: thousands of them.
    std::vector<const OutputEntry*> sorted;
    sorted.reserve(entries.size() + more.size());
    for (const auto* all : {&entries, &more}) {
        for (const auto& e : *all) sorted.push_back(&e);
    }
    const auto before = [](const OutputEntry* a, const OutputEntry* b) { return a->path < b->path; };
    if (!std::is_sorted(sorted.begin(), sorted.end(), before)) std::sort(sorted.begin(), sorted.end(), before);
    std::string text;
    std::size_t bytes = 0;
    for (const auto* e : sorted) bytes += e->sha256.size() + e->path.size() + 4;
    text.reserve(bytes);
    for (const auto* p : sorted) {
        const OutputEntry& e = *p;
        // sha256sum's own escape for a name holding a backslash or a line
        // end: the line begins with a backslash, and those bytes are written
        // as \\ and \n.
        const bool escaped = e.path.find_first_of("\\\n\r") != std::string::npos;
        if (escaped) text += '\\';
        text += e.sha256;
        text += "  ";
        if (!escaped) {
            text += e.path;
        } else {
            for (char c : e.path) {
                if (c == '\\') {
                    text += "\\\\";
                } else if (c == '\n') {
                    text += "\\n";
                } else if (c == '\r') {
                    text += "\\r";
                } else {
                    text += c;
                }
            }
        }
        text += '\n';
    }
    return text;
}

}  // namespace msxrip
