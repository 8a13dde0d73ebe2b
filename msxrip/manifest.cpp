#include "manifest.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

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
// text (names.hpp), which goes back to its bytes here...
std::string recordedPath(const std::string& path) {
    return withFileName(path, [](const std::string& file) { return entryNameOf(file).value_or(file); });
}


void sortByPath(std::vector<OutputEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const OutputEntry& a, const OutputEntry& b) { return a.path < b.path; });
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
std::string hostPathOf(const std::string& recorded) { return withFileName(recorded, extractedName); }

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
        static const char kHex[] = "0123456789abcdef";
        text += '"';
        for (const char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\b': text += "\\b"; break;
            case '\f': text += "\\f"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            default:
                if (c < 0x20) {
                    text += "\\u00";
                    text += kHex[c >> 4];
                    text += kHex[c & 0xF];
                } else {
                    text += ch;
                }
            }
        }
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
        text += first_.back() ? "\n" : ",\n";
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
        string(bytes);
        if (!isUtf8(bytes)) {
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

}  // namespace

std::string manifestText(Manifest manifest) {
    asRecorded(manifest);
    Writer w;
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
    return w.text + "\n";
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

std::string sumsText(std::vector<OutputEntry> entries) {
    sortByPath(entries);
    std::string text;
    for (const auto& e : entries) {
        // sha256sum's own escape for a name holding a backslash or a line
        // end: the line begins with a backslash, and those bytes are written
        // as \\ and \n.
        std::string name;
        bool escaped = false;
        for (char c : e.path) {
            if (c == '\\') {
                name += "\\\\", escaped = true;
            } else if (c == '\n') {
                name += "\\n", escaped = true;
            } else if (c == '\r') {
                name += "\\r", escaped = true;
            } else {
                name += c;
            }
        }
        text += (escaped ? "\\" : "") + e.sha256 + "  " + name + "\n";
    }
    return text;
}

}  // namespace msxrip
