#include "image_run.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>

#include "chunkstarts.hpp"
#include "common/ascii.hpp"
#include "contents.hpp"
#include "folders.hpp"
#include "layout.hpp"
#include "manifest.hpp"
#include "names.hpp"
#include "say.hpp"
#include "sha256.hpp"
#include "status.hpp"

#ifndef MSXRIP_VERSION
#error "MSXRIP_VERSION must give the toolkit's version"
#endif

namespace msxrip {

WarningLines warningLinesOf(const std::string& output) {
    static const std::string kWarning = "warning: ";
    WarningLines w;
    std::size_t at = 0;
    for (std::size_t index = 0; at < output.size(); ++index) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, kWarning.size(), kWarning) == 0) {
            w.indexes.push_back(index);
            w.lines.push_back(line);
        }
        at = end + 1;
    }
    return w;
}

Attribution attribute(const std::string& path, const RunFacts& facts) {
    const auto slash = path.find('/');
    const std::string top = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    if (path == kWrapped) return {"dsk2d88", facts.image};
    if (top == kExtracted) return {"d88extract", facts.d88Source};
    if (top == kCut) {
        const std::string file = rest.substr(0, rest.find('/'));
        const auto cutter = facts.cutters.find(file);
        return {cutter == facts.cutters.end() ? "unknown" : cutter->second, std::string(kExtracted) + "/" + file};
    }
    if (top == kBgmse && rest == kArchiveCopy) return {"msxrip", std::string(kExtracted) + "/" + facts.archive};
    if (top == kBgmse) return {"bgmsediv", std::string(kBgmse) + "/" + kArchiveCopy};
    return {"unknown", ""};
}

namespace {

class ImageRun {
public:
    ImageRun(const Image& im, Runner& runner, Observer& observer) : im_(im), runner_(runner), observer_(observer) {}

    int go() {
        body();
        ImageEnd end{im_.name, im_.folderName, status_, summary_.warnings, summary_.extracted, summary_.chunks,
                     summary_.sections};
        observer_.imageEnds(end);
        return status_;
    }

private:
    void body() {
        std::error_code ec;
        if (!stillFresh(im_.folder)) return refuse([&] { say::notEmpty(im_.folderName); });
        fs::create_directories(im_.folder, ec);
        if (ec) return refuse([&] { say::cantMake(im_.folderName, ec.message()); });
        const auto image = digestOf(im_.path);
        if (!image) return refuse([&] { say::cantRead(im_.name); });
        manifest_.version = MSXRIP_VERSION;
        manifest_.image = {im_.name, image->size, image->sha256, im_.raw ? "raw" : "d88"};

        std::string d88Arg = hostName(fs::absolute(im_.path, ec));
        facts_.image = facts_.d88Source = im_.name;
        fs::path d88 = im_.path;
        if (im_.raw) {
            step("dsk2d88 " + im_.heading, "dsk2d88", ".", {d88Arg, kWrapped}, {im_.name, kWrapped});
            d88Arg = std::string("../") + kWrapped;
            facts_.d88Source = kWrapped;
            d88 = im_.folder / kWrapped;
        }
        if (!makeFolder(kExtracted)) return;
        step("d88extract " + (im_.raw ? std::string(kWrapped) : im_.heading), "d88extract", kExtracted, {d88Arg},
             {im_.raw ? d88Arg : im_.name});
        warnAboutContents(d88, image->size);

        std::optional<std::string> archive;
        for (const auto& [name, path] : sortedEntries(im_.folder / kExtracted)) {
            if (!isFile(path)) continue;
            ++summary_.extracted;
            const std::size_t length = std::char_traits<char>::length(kArchiveCopy);
            if (!archive && name.size() == length && common::sameIgnoringCase(name.c_str(), kArchiveCopy, length)) {
                archive = name;
            }
            const char* cutter = cutterFor(path);
            if (!cutter) continue;
            if ((facts_.cutters.empty() && !makeFolder(kCut)) || !makeFolder(std::string(kCut) + "/" + name)) return;
            facts_.cutters[name] = cutter;
            const std::vector<std::string> args{std::string(kExtracted) + "/" + name, std::string(kCut) + "/" + name + "/"};
            step(std::string(cutter) + " " + name, cutter, ".", args, args);
        }
        if (archive) {
            if (!makeFolder(kBgmse)) return;
            facts_.archive = *archive;
            if (!fs::copy_file(im_.folder / kExtracted / hostPath(*archive), im_.folder / kBgmse / kArchiveCopy, ec)) {
                return refuse([&] { say::cantCopy(*archive, im_.folderName); });
            }
            step("bgmsediv (" + *archive + ")", "bgmsediv", kBgmse, {}, {});
        }
        if (!writeRecords()) return;
        count();
        say::summary(summary_);
        if (summary_.extracted == 0) {
            say::nothingFound(im_.name);
            fail(kStatusFailed);
        }
    }

    void fail(int status) { status_ = std::max(status_, status); }

    template <class Say>
    void refuse(Say said) {
        said();
        fail(kStatusRefused);
    }

    // A warning of msxrip's own about the image or what d88extract made of
    // it: counted, and recorded with that run's warnings.
    void warn(const std::string& text) {
        say::warning(text);
        observer_.warned("warning: " + text);
        ++summary_.warnings;
        fail(kStatusFailed);
        manifest_.runs.back().warnings.push_back("msxrip: warning: " + text);
    }

    // What the image holds against what d88extract wrote.
    void warnAboutContents(const fs::path& d88, std::uint64_t imageSize) {
        std::error_code ec;
        const std::uint64_t size = im_.raw ? fs::file_size(d88, ec) : imageSize;
        const ImageContents contents = readContents(d88, ec ? 0 : size);
        if (!im_.raw && contents.cutShortDisk != 0) warn(say::cutShort(im_.name, contents.cutShortDisk));
        if (contents.disksPastIndex > 0) {
            warn(say::disksPastIndex(im_.name, contents.disks + contents.disksPastIndex, contents.disks));
        }
        if (contents.repeatedDisks > 0) {
            warn(say::repeatedDisks(im_.name, contents.repeatedDisks, contents.firstRepeat, contents.firstRepeated));
        }
        // d88extract warns of the entries it doesn't write itself.
        for (const auto& e : contents.entries) {
            const Implausible why = implausibility(e);
            if (why != Implausible::no && e.verdict == d88extract::Verdict::written) {
                warn(say::implausibleEntry(im_.name, e, why));
            }
        }
        std::vector<std::string> written;
        for (const auto& [name, path] : sortedEntries(im_.folder / kExtracted)) {
            if (isFile(path)) written.push_back(name);
        }
        for (const auto& [name, holds] : overwritten(contents, written)) {
            warn(say::sameName(std::string(kExtracted) + "/" + name, holds));
        }
    }

    bool makeFolder(const std::string& rel) {
        std::error_code ec;
        fs::create_directory(im_.folder / hostPath(rel), ec);
        if (ec) refuse([&] { say::cantMake(im_.folderName + "/" + rel, ec.message()); });
        return !ec;
    }

    static const char* cutterFor(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::uint8_t head[tunerip::kTagLength] = {};
        in.read(reinterpret_cast<char*>(head), sizeof head);
        const common::ByteView start(head, static_cast<std::size_t>(in.gcount()));
        if (tunerip::isTagged(start, 0)) return "tunerip";
        if (markrip::isMarked(start, 0)) return "markrip";
        return nullptr;
    }

    // Runs one program under its heading and takes note of how it went.
    // `recorded` are the arguments as the manifest gives them: the image
    // by its name as given, so that the record is the same on every host.
    void step(const std::string& heading, const std::string& program, const std::string& folder,
              const std::vector<std::string>& args, const std::vector<std::string>& recorded) {
        say::heading(heading);
        observer_.stepBegins(heading);
        Outcome o = runner_.run(program, args, folder == "." ? im_.folder : im_.folder / hostPath(folder));
        say::programOutput(o.output);
        WarningLines w = warningLinesOf(o.output);
        RunEntry entry{program, folder, recorded, o.status, w.lines};
        if (!o.started) {
            say::notStarted(program);
            fail(kStatusRefused);
            entry.status = 127;
        }
        summary_.warnings += entry.warnings.size();
        if (!entry.warnings.empty()) fail(kStatusFailed);
        if (entry.status != 0) {
            summary_.nonZero.push_back(say::nonZero(heading, entry.status));
            fail(kStatusFailed);
        }
        manifest_.runs.push_back(entry);
        observer_.stepEnds({heading, program, o.started, entry.status, std::move(o.output), std::move(w.indexes)});
    }

    void collect(const fs::path& folder, const std::string& prefix, bool& ok) {
        for (const auto& [name, path] : sortedEntries(folder)) {
            std::error_code ec;
            const fs::file_status st = fs::symlink_status(path, ec);
            const std::string rel = prefix + name;
            if (fs::is_directory(st)) {
                collect(path, rel + "/", ok);
                continue;
            }
            if (!fs::is_regular_file(st) || (prefix.empty() && (name == kManifestName || name == kSumsName))) continue;
            const auto d = digestOf(path);
            if (!d) {
                refuse([&] { say::cantRead(im_.folderName + "/" + rel); });
                ok = false;
                continue;
            }
            const Attribution by = attribute(rel, facts_);
            manifest_.outputs.push_back({rel, d->size, d->sha256, by.program, by.source});
        }
    }

    bool writeFile(const std::string& name, const std::string& text) {
        std::ofstream out(im_.folder / name, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) refuse([&] { say::cantWrite(im_.folderName + "/" + name); });
        return static_cast<bool>(out);
    }

    bool writeRecords() {
        bool ok = true;
        collect(im_.folder, "", ok);
        const std::string text = manifestText(manifest_);
        if (!ok || !writeFile(kManifestName, text)) return false;
        std::vector<OutputEntry> sums = manifest_.outputs;
        sums.push_back({kManifestName, text.size(), sha256Hex(text), "", ""});
        return writeFile(kSumsName, sumsText(sums));
    }

    static std::size_t countFiles(const fs::path& folder, const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& [name, path] : sortedEntries(folder)) n += isFile(path) && name.rfind(prefix, 0) == 0;
        return n;
    }

    void count() {
        summary_.image = im_.name;
        summary_.folder = im_.folderName;
        for (const auto& [name, path] : sortedEntries(im_.folder / kCut)) summary_.chunks += countFiles(path, "");
        summary_.sections = countFiles(im_.folder / kBgmse, kSectionPrefix);
    }

    const Image& im_;
    Runner& runner_;
    Observer& observer_;
    Manifest manifest_;
    RunFacts facts_;
    say::Summary summary_;
    int status_ = kStatusOk;
};

}  // namespace

int runImage(const Image& image, Runner& runner, Observer& observer) {
    ImageRun one(image, runner, observer);
    return one.go();
}

}  // namespace msxrip
