#include "manifest.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "names.hpp"

namespace msxrip {

namespace {

using nlohmann::json;

constexpr char kFormat[] = "msxrip manifest 1";

void putName(json& object, const std::string& key, const std::string& bytes) {
    object[key] = bytes;  // odd bytes become U+FFFD when dumped
    if (!isUtf8(bytes)) object[key + "_hex"] = hexOf(bytes);
}

std::optional<std::string> getName(const json& object, const std::string& key) {
    const auto hex = object.find(key + "_hex");
    if (hex != object.end()) return hex->is_string() ? bytesOfHex(hex->get<std::string>()) : std::nullopt;
    const auto text = object.find(key);
    if (text == object.end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

void sortByPath(std::vector<OutputEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const OutputEntry& a, const OutputEntry& b) { return a.path < b.path; });
}

}  // namespace

std::string manifestText(Manifest manifest) {
    sortByPath(manifest.outputs);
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

std::optional<std::vector<OutputEntry>> listedOutputs(const std::string& text) {
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    const auto format = root.find("format");
    if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormat) return std::nullopt;
    const auto outputs = root.find("outputs");
    if (outputs == root.end() || !outputs->is_array()) return std::nullopt;
    std::vector<OutputEntry> listed;
    for (const auto& e : *outputs) {
        if (!e.is_object()) return std::nullopt;
        OutputEntry o;
        const auto path = getName(e, "path");
        const auto size = e.find("size");
        const auto sha = e.find("sha256");
        if (!path || size == e.end() || !size->is_number_unsigned() || sha == e.end() || !sha->is_string()) {
            return std::nullopt;
        }
        o.path = *path;
        o.size = size->get<std::uint64_t>();
        o.sha256 = sha->get<std::string>();
        listed.push_back(o);
    }
    return listed;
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
