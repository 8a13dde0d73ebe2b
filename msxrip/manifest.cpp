#include "manifest.hpp"

#include <algorithm>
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
std::string hostPathOf(const std::string& recorded) {
    if (!common::kNamesAreText) return recorded;
    return withFileName(recorded, extractedName);
}

namespace {

// The length of the run of plain bytes at `p`, of `n`, out of the
// fuzzer's count (MSXRIP_UNCOUNTED).
MSXRIP_UNCOUNTED std::size_t plainRun(const unsigned char* p, std::size_t n) {
    std::size_t k = 0;
    while (k < n && kJsonPlain.is[p[k]]) ++k;
    return k;
}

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
        for (std::size_t i = plainRun(p, n); i < n; i += plainRun(p + i, n - i)) {
            const unsigned char c = p[i];
            if (c >= 0x80) {
                const Utf8Lead lead = utf8Lead(c);
                const std::size_t fit = utf8Fitting(p + i, n - i, lead);
                if (lead.more != 0 && fit == lead.more) {
                    i += 1 + fit;
                    continue;
                }
                // Cut short: the lead and the continuations that fit it.
                text.append(s, plain, i - plain);
                i += 1 + fit;
                plain = i;
                text += "\xEF\xBF\xBD";
                wellFormed = false;
                continue;
            }
            text.append(s, plain, i - plain);
            plain = ++i;
            switch (c) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\b': text += "\\b"; break;
            case '\f': text += "\\f"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            default:
                text += "\\u00";
                text += kHex[c >> 4];
                text += kHex[c & 0xF];
            }
        }
        text.append(s, plain, std::string::npos);
        text += '"';
        return wellFormed;
    }
    void number(std::uint64_t n) { text += std::to_string(n); }
    void number(int n) { text += std::to_string(n); }

    // Members and elements: open, then each after item(), then close.
    void open(char bracket) {
        text += bracket;
        first_.push_back(true);
    }
    void key(const char* name) {
        item();
        text += '"';
        text += name;
        text += "\": ";
    }
    void item() {
        if (first_.back()) {
            text += '\n';
        } else {
            text += ",\n";
        }
        first_.back() = false;
        text.append(2 * first_.size(), ' ');
    }
    void close(char bracket) {
        const bool empty = first_.back();
        first_.pop_back();
        if (!empty) {
            text += '\n';
            text.append(2 * first_.size(), ' ');
        }
        text += bracket;
    }
    void name(const char* key, const std::string& bytes) {
        this->key(key);
        if (string(bytes)) return;
        text += ",\n";
        text.append(2 * first_.size(), ' ');
        text += '"';
        text += key;
        text += "_hex\": \"";
        appendHex(text, bytes);
        text += '"';
    }
    // A key and its value.
    void field(const char* name, const std::string& s) {
        key(name);
        string(s);
    }
    void field(const char* name, std::uint64_t n) {
        key(name);
        number(n);
    }
    void field(const char* name, int n) {
        key(name);
        number(n);
    }
    void field(const char* name, const std::vector<std::string>& all) {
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
    std::vector<bool> first_;  // per open level: nothing in it yet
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
