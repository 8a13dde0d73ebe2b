#include "manifest.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/diskname.hpp"
#include "layout.hpp"
#include "names.hpp"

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

// manifest.json written as the JSON library dumps the same document (keys
// in byte order, two spaces a level, "[]" for an empty array, UTF-8 kept,
// odd bytes as U+FFFD): by hand, since an image of thousands of files
// spends more in building and dumping the library's tree than in hashing
// them. The library's own dump of the same tree is the reference the
// tests hold this to.
class Writer {
public:
    std::string text;

    // A string: UTF-8 escaped here, as the library escapes it (quote,
    // backslash, \b \f \n \r \t, other controls as \u00XX; DEL and every
    // byte from 0x80 as they are); anything else through the library, whose
    // replacement of odd bytes it alone defines.
    void string(const std::string& s) {
        if (!isUtf8(s)) {
            text += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
            return;
        }
        utf8String(s);
    }
    // A string known to be UTF-8: the runs that need no escape are copied
    // whole.
    void utf8String(const std::string& s) {
        static const char kHex[] = "0123456789abcdef";
        text += '"';
        std::size_t plain = 0;  // where the run not yet copied begins
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            text.append(s, plain, i - plain);
            plain = i + 1;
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
        const bool utf8 = isUtf8(bytes);
        if (utf8) {
            utf8String(bytes);
        } else {
            string(bytes);
        }
        if (!utf8) {
            text += ",\n";
            text.append(2 * first_.size(), ' ');
            text += '"';
            text += key;
            text += "_hex\": ";
            string(hexOf(bytes));
        }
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

// manifest.json of a manifest as recorded already.
std::string textOf(const Manifest& manifest) {
    Writer w;
    // About what each output's lines take, so that the text grows once.
    constexpr std::size_t kOutputBytes = 256;
    w.text.reserve(1024 + kOutputBytes * manifest.outputs.size());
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
    for (const auto& o : manifest.outputs) {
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

}  // namespace

std::string manifestText(const Manifest& manifest) {
    // Where names are bytes, a manifest of outputs in order is its own
    // record: no copy of thousands of them.
    if (!common::kNamesAreText && std::is_sorted(manifest.outputs.begin(), manifest.outputs.end(), byPath)) {
        return textOf(manifest);
    }
    Manifest recorded = manifest;
    asRecorded(recorded);
    return textOf(recorded);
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
