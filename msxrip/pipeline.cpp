#include "pipeline.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "common/ascii.hpp"
#include "chunkstarts.hpp"
#include "common/bytes.hpp"
#include "d88image.hpp"
#include "manifest.hpp"
#include "names.hpp"
#include "sha256.hpp"

#ifndef MSXRIP_VERSION
#error "MSXRIP_VERSION must give the toolkit's version"
#endif

namespace msxrip {

namespace {

constexpr std::uint64_t kRawSize = 737280;  // 80 cylinders x 2 sides x 9 sectors x 512 bytes
constexpr std::uint64_t kSectorSize = 512;
constexpr std::int32_t kD88HeaderSize = 0x2B0;
constexpr std::size_t kHeadSize = 32;  // what the input's kind is told from
constexpr char kSuffix[] = "-msxrip";
constexpr char kSampleName[] = "sample.d88";
constexpr char kExtracted[] = "extracted";
constexpr char kCut[] = "cut";
constexpr char kBgmse[] = "bgmse";
constexpr char kWrapped[] = "image.d88";
constexpr char kArchiveCopy[] = "BGMSE.DB2";

#ifdef _WIN32
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

const char kUsage[] = "usage: msxrip [-o OUT] [--force] [IMAGE...]\n";
const char kHelp[] =
    "Takes MSX game disk images apart with the toolkit's programs: D88 images,\n"
    "or raw double-sided 2DD dumps of 737,280 bytes. Without IMAGE, the bundled\n"
    "sample. Each image's results go into a new folder beside it, named after it\n"
    "with \"-msxrip\" (games/Disk1.d88: games/Disk1-msxrip/).\n"
    "\n"
    "  -o OUT       the results folder (several images: OUT/NAME/ for each)\n"
    "  --force      replace what an earlier msxrip run left in the results folder\n"
    "  -h, --help   show this help and end\n"
    "  --version    show the version and end\n"
    "\n"
    "Exit status: 0 when every program ended with 0, none warned and every image\n"
    "gave files; 1 when a program failed or warned, or an image gave nothing;\n"
    "2 for wrong arguments, a refused folder, a missing program, or an image\n"
    "that can't be read.\n";

// Console output. Bytes of names go out as they are; stdout is flushed
// before each message so that a log of both streams reads in order.
void say(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void message(const std::string& text) {
    std::fflush(stdout);
    const std::string line = "msxrip: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

struct Options {
    bool help = false;
    bool version = false;
    bool force = false;
    std::optional<std::string> out;
    std::vector<std::string> images;
};

std::optional<Options> usageError(const std::string& text) {
    message(text);
    std::fflush(stderr);
    std::fputs(kUsage, stderr);
    return std::nullopt;
}

// Options and images in any order, "--" ending the options, a lone "-" an
// image; -o OUT, -oOUT, --output OUT and --output=OUT alike.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!options || a.size() < 2 || a[0] != '-') {
            if (a.empty()) return usageError("an image name can't be empty");
            o.images.push_back(a);
        } else if (a == "--") {
            options = false;
        } else if (a.rfind("--", 0) == 0) {
            const auto eq = a.find('=');
            const std::string name = a.substr(0, eq);
            if (name == "--output") {
                if (eq != std::string::npos) {
                    o.out = a.substr(eq + 1);
                } else if (i + 1 < argc) {
                    o.out = argv[++i];
                } else {
                    return usageError("option '--output' requires an argument");
                }
            } else if (name == "--force" || name == "--help" || name == "--version") {
                if (eq != std::string::npos) return usageError("option '" + name + "' doesn't allow an argument");
                (name == "--force" ? o.force : name == "--help" ? o.help : o.version) = true;
            } else {
                return usageError("unrecognized option '" + a + "'");
            }
        } else {
            for (std::size_t k = 1; k < a.size(); ++k) {
                if (a[k] == 'h') {
                    o.help = true;
                } else if (a[k] == 'o') {
                    if (k + 1 < a.size()) {
                        o.out = a.substr(k + 1);
                    } else if (i + 1 < argc) {
                        o.out = argv[++i];
                    } else {
                        return usageError("option requires an argument -- 'o'");
                    }
                    break;
                } else {
                    return usageError(std::string("invalid option -- '") + a[k] + "'");
                }
            }
        }
    }
    if (o.out && o.out->empty()) return usageError("-o needs a folder name, not an empty one");
    // "Q/" is the folder Q: shown and joined without the separator.
    if (o.out) {
        auto separator = [](char c) { return c == '/' || (kWindowsHost && c == '\\'); };
        while (o.out->size() > 1 && separator(o.out->back()) && !(kWindowsHost && (*o.out)[o.out->size() - 2] == ':')) {
            o.out->pop_back();
        }
    }
    return o;
}

// The archive formats people pack disk images in, by their first bytes.
const char* archiveKind(const unsigned char* h) {
    if (h[0] == 'P' && h[1] == 'K' &&
        ((h[2] == 3 && h[3] == 4) || (h[2] == 5 && h[3] == 6) || (h[2] == 7 && h[3] == 8))) {
        return "a zip";
    }
    if (h[0] == 0x1F && h[1] == 0x8B) return "a gzip";
    if (h[0] == '7' && h[1] == 'z' && h[2] == 0xBC && h[3] == 0xAF && h[4] == 0x27 && h[5] == 0x1C) return "a 7z";
    if (h[0] == 'R' && h[1] == 'a' && h[2] == 'r' && h[3] == '!' && h[4] == 0x1A && h[5] == 0x07) return "a RAR";
    // An LHA header: its method, "-lh5-" and the like, at byte 2.
    if (h[2] == '-' && h[3] == 'l' && (h[4] == 'h' || h[4] == 'z') && h[6] == '-') return "an LHA";
    return nullptr;
}

struct Image {
    std::string name;  // as given (the sample: sample.d88): in messages and the manifest
    fs::path path;
    std::string heading;  // the file name alone, in the programs' headings
    bool raw = false;
    fs::path folder;
    std::string folderName;  // as shown
    // What --force removes first, deepest first.
    std::vector<fs::path> removeFiles;
    std::vector<fs::path> removeFolders;
};

// Why the input is no disk image msxrip can take, or nothing.
std::optional<std::string> classify(Image& im) {
    std::error_code ec;
    const fs::file_status st = fs::status(im.path, ec);
    if (st.type() == fs::file_type::not_found) return im.name + ": no such file";
    if (ec || !fs::status_known(st)) return "can't read " + im.name;
    if (fs::is_directory(st)) return im.name + " is a folder, not a disk image";
    if (!fs::is_regular_file(st)) return im.name + " is not a regular file";
    const std::uintmax_t size = fs::file_size(im.path, ec);
    std::ifstream in(im.path, std::ios::binary);
    if (ec || !in) return "can't read " + im.name;
    unsigned char head[kHeadSize] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    if (in.bad()) return "can't read " + im.name;
    if (size == 0) return im.name + " is empty";
    if (const char* kind = archiveKind(head)) return im.name + " is " + kind + " archive: unpack it first";
    if (size == kRawSize) {
        im.raw = true;
        return std::nullopt;
    }
    // A whole number of sectors is a raw dump, unless it begins as a D88
    // image does (a disk size of at least its header's).
    const bool d88Header = size >= kHeadSize && common::le32s(head + 0x1C) >= kD88HeaderSize;
    if (size % kSectorSize == 0 && !d88Header) {
        return im.name + " is a raw dump of " + std::to_string(size) +
               " bytes: only double-sided 2DD dumps of 737280 bytes are supported";
    }
    return std::nullopt;
}

std::string foldedCase(const std::string& name) {
    std::string folded = name;
    for (auto& c : folded) c = static_cast<char>(common::asciiUpper(c));
    return folded;
}

// The name of one of d88extract's report lines ("%-12s  TRACK:xx
// SECTOR:xx SIZE:xxxx"), or nothing for any other line.
std::optional<std::string> reportedName(const std::string& line) {
    static const std::string kTrack = "  TRACK:";
    const auto at = line.rfind(kTrack);
    if (at == std::string::npos) return std::nullopt;
    const std::string tail = line.substr(at + kTrack.size());
    auto hex = [&](std::size_t from, std::size_t count) {
        if (tail.size() < from + count) return false;
        for (std::size_t k = from; k < from + count; ++k) {
            const char c = tail[k];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        }
        return true;
    };
    if (!hex(0, 2) || tail.compare(2, 8, " SECTOR:") != 0 || !hex(10, 2) || tail.compare(12, 6, " SIZE:") != 0 ||
        !hex(18, tail.size() > 18 ? tail.size() - 18 : 1)) {
        return std::nullopt;
    }
    std::string name = line.substr(0, at);
    // A name shorter than its column of 12 is padded with blanks.
    if (name.size() <= 12) {
        while (!name.empty() && name.back() == ' ') name.pop_back();
    }
    return name;
}

// The names d88extract's report lists more often than files of them came
// out of it: disks of one image that hold a file of the same name, written
// one over the other (or, where the host ignores letter case, names that
// differ only in it). Each with how many files the image holds of it.
std::vector<std::pair<std::string, std::size_t>> overwritten(const std::string& report,
                                                             const std::vector<std::string>& written) {
    std::map<std::string, long> listed;  // report lines less files not written
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        std::string line = report.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        static const std::string kWarning = "warning: ", kNotWritten = " not written: ";
        const auto skipped = line.rfind(kNotWritten);
        if (line.rfind(kWarning, 0) == 0 && skipped != std::string::npos) {
            // A file d88extract told it did not write is not lost here.
            --listed[line.substr(kWarning.size(), skipped - kWarning.size())];
        } else if (const auto name = reportedName(line)) {
            ++listed[*name];
        }
        at = end + 1;
    }
    std::map<std::string, std::vector<std::string>> writtenByFold;
    for (const auto& name : written) writtenByFold[foldedCase(name)].push_back(name);
    std::vector<std::pair<std::string, std::size_t>> lost;
    for (const auto& [folded, names] : writtenByFold) {
        if (names.size() == 1) {
            // One spelling came out: every spelling listed went to it.
            long holds = 0;
            for (const auto& [name, count] : listed) {
                if (foldedCase(name) == folded) holds += count;
            }
            if (holds > 1) lost.emplace_back(names.front(), static_cast<std::size_t>(holds));
            continue;
        }
        for (const auto& name : names) {
            const auto l = listed.find(name);
            if (l != listed.end() && l->second > 1) lost.emplace_back(name, static_cast<std::size_t>(l->second));
        }
    }
    return lost;
}

std::string stemOf(const fs::path& path) { return hostName(path.filename().stem()); }

// The first disk (from 1) of a D88 image whose size field leads past the
// end of the file, or 0: the disks as d88extract finds them, through the
// same D88Image.
int diskCutShort(const fs::path& path, std::uint64_t fileSize) {
    D88Image image;
    if (!image.open(hostName(path).c_str())) return 0;
    for (std::int32_t disk = 0; disk < image.diskCount(); ++disk) {
        if (!image.selectDisk(disk)) return 0;
        const std::int64_t end = image.diskStart(disk) + image.diskSize();
        if (end > 0 && static_cast<std::uint64_t>(end) > fileSize) return disk + 1;
    }
    return 0;
}

// A path as compared with another's: absolute, symbolic links and "." and
// ".." resolved; ASCII letter case folded on every host, since Windows's
// and macOS's usual file systems ignore it.
fs::path folderKey(const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) p = fs::absolute(folder, ec).lexically_normal();
    auto n = p.native();
    for (auto& c : n) {
        if (c >= 'A' && c <= 'Z') c = static_cast<std::decay_t<decltype(c)>>(c - 'A' + 'a');
    }
    return fs::path(n);
}

// Whether `inner` is `outer` or lies inside it (keys as above).
bool within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Entries of a folder, in byte order of their narrow names.
std::vector<std::pair<std::string, fs::path>> sortedEntries(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::path>> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.emplace_back(hostName(it->path().filename()), it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

// --force: what an earlier run left, planned for removal; the reason it is
// refused otherwise.
class Sweep {
public:
    Sweep(Image& im, const std::optional<std::vector<OutputEntry>>& listed) : im_(im) {
        if (!listed) return;
        known_ = true;
        files_.insert({kManifestName, std::nullopt});
        files_.insert({kSumsName, std::nullopt});
        folders_ = {kExtracted, kCut, kBgmse};
        for (const auto& o : *listed) {
            files_[o.path] = o;
            for (auto slash = o.path.rfind('/'); slash != std::string::npos && slash > 0;
                 slash = o.path.rfind('/', slash - 1)) {
                folders_.insert(o.path.substr(0, slash));
            }
            const std::string extracted = std::string(kExtracted) + "/";
            if (o.path.rfind(extracted, 0) == 0) folders_.insert(std::string(kCut) + "/" + o.path.substr(extracted.size()));
        }
    }

    std::optional<std::string> walk(const fs::path& folder, const std::string& prefix) {
        for (const auto& [name, path] : sortedEntries(folder)) {
            const std::string rel = prefix + name;
            std::error_code ec;
            const fs::file_status st = fs::symlink_status(path, ec);
            if (known_ && fs::is_directory(st) && folders_.count(rel)) {
                if (auto refused = walk(path, rel + "/")) return refused;
                im_.removeFolders.push_back(path);
                continue;
            }
            const auto listed = files_.find(rel);
            if (!known_ || !fs::is_regular_file(st) || listed == files_.end()) {
                return im_.folderName + "/" + rel + " is not from an earlier msxrip run: nothing removed";
            }
            if (listed->second) {
                const auto d = digestOf(path);
                if (!d || d->size != listed->second->size || d->sha256 != listed->second->sha256) {
                    return im_.folderName + "/" + rel + " has changed since msxrip wrote it: nothing removed";
                }
            }
            im_.removeFiles.push_back(path);
        }
        return std::nullopt;
    }

private:
    Image& im_;
    bool known_ = false;
    std::map<std::string, std::optional<OutputEntry>> files_;
    std::set<std::string> folders_;
};

std::optional<std::string> checkFolder(Image& im, bool force) {
    std::error_code ec;
    // Written through, a link would put the results somewhere else.
    if (fs::is_symlink(fs::symlink_status(im.folder, ec))) {
        return im.folderName + " is a symbolic link: give the folder it leads to, or a new one";
    }
    const fs::file_status st = fs::status(im.folder, ec);
    if (!fs::exists(st)) return std::nullopt;
    if (!fs::is_directory(st)) return im.folderName + " is not a folder";
    if (fs::directory_iterator(im.folder, ec) == fs::directory_iterator()) {
        if (ec) return "can't read " + im.folderName;
        return std::nullopt;
    }
    if (!force) return im.folderName + " is not empty (--force replaces an earlier msxrip run there)";
    std::optional<std::vector<OutputEntry>> listed;
    const fs::path manifestPath = im.folder / kManifestName;
    if (isFile(manifestPath)) {
        const auto text = readWhole(manifestPath);
        if (text) listed = listedOutputs(*text);
        if (!listed) return im.folderName + "/" + kManifestName + " is not an msxrip manifest: nothing removed";
    }
    Sweep sweep(im, listed);
    return sweep.walk(im.folder, "");
}

// One image's run, from its empty results folder to its summary.
class ImageRun {
public:
    ImageRun(Image& im, Runner& runner) : im_(im), runner_(runner) {}

    int go() {
        std::error_code ec;
        // Still new or empty: an earlier image's run may have written here.
        if (fs::exists(fs::symlink_status(im_.folder, ec)) &&
            !(fs::is_directory(fs::symlink_status(im_.folder, ec)) &&
              fs::directory_iterator(im_.folder, ec) == fs::directory_iterator() && !ec)) {
            return refuse(im_.folderName + " is not empty (--force replaces an earlier msxrip run there)");
        }
        fs::create_directories(im_.folder, ec);
        if (ec) return refuse("can't make " + im_.folderName + ": " + ec.message());
        const auto image = digestOf(im_.path);
        if (!image) return refuse("can't read " + im_.name);
        manifest_.version = MSXRIP_VERSION;
        manifest_.image = {im_.name, image->size, image->sha256, im_.raw ? "raw" : "d88"};

        std::string d88Arg = hostName(fs::absolute(im_.path, ec));
        std::string d88Source = im_.name;
        if (im_.raw) {
            step("dsk2d88 " + im_.heading, "dsk2d88", ".", {d88Arg, kWrapped}, {im_.name, kWrapped});
            d88Arg = std::string("../") + kWrapped;
            d88Source = kWrapped;
        }
        if (!makeFolder(kExtracted)) return status_;
        const std::string d88Heading = im_.raw ? std::string(kWrapped) : im_.heading;
        step("d88extract " + d88Heading, "d88extract", kExtracted, {d88Arg},
             {im_.raw ? d88Arg : im_.name});

        if (!im_.raw) {
            if (const int disk = diskCutShort(im_.path, image->size)) {
                warn(im_.name + " is cut short: its disk " + std::to_string(disk) + " ends past the end of the file");
            }
        }
        std::vector<std::string> written;
        for (const auto& [name, path] : sortedEntries(im_.folder / kExtracted)) {
            if (isFile(path)) written.push_back(name);
        }
        for (const auto& [name, holds] : overwritten(lastOutput_, written)) {
            warn(std::string(kExtracted) + "/" + name + ": the image holds " + std::to_string(holds) +
                 " files of this name; only the last one written is kept");
        }

        std::optional<std::string> archive;
        std::size_t extracted = 0;
        for (const auto& [name, path] : sortedEntries(im_.folder / kExtracted)) {
            if (!isFile(path)) continue;
            ++extracted;
            if (!archive && name.size() == 9 && common::sameIgnoringCase(name.c_str(), kArchiveCopy, 9)) archive = name;
            const char* cutter = cutterFor(path);
            if (!cutter) continue;
            if ((cutters_.empty() && !makeFolder(kCut)) || !makeFolder(std::string(kCut) + "/" + name)) return status_;
            cutters_[name] = cutter;
            const std::vector<std::string> args{std::string(kExtracted) + "/" + name, std::string(kCut) + "/" + name + "/"};
            step(std::string(cutter) + " " + name, cutter, ".", args, args);
        }
        if (archive) {
            if (!makeFolder(kBgmse)) return status_;
            archive_ = *archive;
            if (!fs::copy_file(im_.folder / kExtracted / hostPath(*archive), im_.folder / kBgmse / kArchiveCopy, ec)) {
                return refuse("can't copy " + *archive + " into " + im_.folderName + "/" + kBgmse);
            }
            step("bgmsediv (" + *archive + ")", "bgmsediv", kBgmse, {}, {});
        }
        const std::string source = d88Source;
        if (!writeRecords(source)) return status_;
        summary(extracted);
        if (extracted == 0) {
            message("nothing found in " + im_.name + ": not a D88 image or raw dump of a supported game disk");
            fail(kStatusFailed);
        }
        return status_;
    }

private:
    void fail(int status) { status_ = std::max(status_, status); }

    // A warning of msxrip's own about the image or what d88extract made of
    // it: counted, and recorded with that run's warnings.
    void warn(const std::string& text) {
        message("warning: " + text);
        ++warnings_;
        fail(kStatusFailed);
        manifest_.runs.back().warnings.push_back("msxrip: warning: " + text);
    }

    int refuse(const std::string& text) {
        message(text);
        fail(kStatusRefused);
        return status_;
    }

    bool makeFolder(const std::string& rel) {
        std::error_code ec;
        fs::create_directory(im_.folder / hostPath(rel), ec);
        if (ec) refuse("can't make " + im_.folderName + "/" + rel + ": " + ec.message());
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
        say("\n== " + heading + "\n");
        std::fflush(stdout);
        Outcome o = runner_.run(program, args, folder == "." ? im_.folder : im_.folder / hostPath(folder));
        say(o.output);
        lastOutput_ = o.output;
        RunEntry entry{program, folder, recorded, o.status, {}};
        if (!o.started) {
            message(program + " could not be started");
            fail(kStatusRefused);
            entry.status = 127;
        }
        std::size_t at = 0;
        while (at < o.output.size()) {
            std::size_t end = o.output.find('\n', at);
            if (end == std::string::npos) end = o.output.size();
            std::string line = o.output.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("warning: ", 0) == 0) entry.warnings.push_back(line);
            at = end + 1;
        }
        warnings_ += entry.warnings.size();
        if (!entry.warnings.empty()) fail(kStatusFailed);
        if (entry.status != 0) {
            nonZero_.push_back(heading + " (status " + std::to_string(entry.status) + ")");
            fail(kStatusFailed);
        }
        manifest_.runs.push_back(entry);
    }

    // Which program made a file of the results folder, and from what.
    void attribute(OutputEntry& o, const std::string& d88Source) const {
        const auto slash = o.path.find('/');
        const std::string top = o.path.substr(0, slash);
        const std::string rest = slash == std::string::npos ? std::string() : o.path.substr(slash + 1);
        if (o.path == kWrapped) {
            o.program = "dsk2d88", o.source = im_.name;
        } else if (top == kExtracted) {
            o.program = "d88extract", o.source = d88Source;
        } else if (top == kCut) {
            const std::string file = rest.substr(0, rest.find('/'));
            const auto cutter = cutters_.find(file);
            o.program = cutter == cutters_.end() ? "unknown" : cutter->second;
            o.source = std::string(kExtracted) + "/" + file;
        } else if (top == kBgmse && rest == kArchiveCopy) {
            o.program = "msxrip", o.source = std::string(kExtracted) + "/" + archive_;
        } else if (top == kBgmse) {
            o.program = "bgmsediv", o.source = std::string(kBgmse) + "/" + kArchiveCopy;
        } else {
            o.program = "unknown";
        }
    }

    void collect(const fs::path& folder, const std::string& prefix, const std::string& d88Source, bool& ok) {
        for (const auto& [name, path] : sortedEntries(folder)) {
            std::error_code ec;
            const fs::file_status st = fs::symlink_status(path, ec);
            const std::string rel = prefix + name;
            if (fs::is_directory(st)) {
                collect(path, rel + "/", d88Source, ok);
                continue;
            }
            if (!fs::is_regular_file(st) || (prefix.empty() && (name == kManifestName || name == kSumsName))) continue;
            const auto d = digestOf(path);
            if (!d) {
                refuse("can't read " + im_.folderName + "/" + rel);
                ok = false;
                continue;
            }
            OutputEntry o{rel, d->size, d->sha256, "", ""};
            attribute(o, d88Source);
            manifest_.outputs.push_back(o);
        }
    }

    bool writeFile(const std::string& name, const std::string& text) {
        std::ofstream out(im_.folder / name, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) refuse("can't write " + im_.folderName + "/" + name);
        return static_cast<bool>(out);
    }

    bool writeRecords(const std::string& d88Source) {
        bool ok = true;
        collect(im_.folder, "", d88Source, ok);
        const std::string text = manifestText(manifest_);
        if (!ok || !writeFile(kManifestName, text)) return false;
        std::vector<OutputEntry> sums = manifest_.outputs;
        sums.push_back({kManifestName, text.size(), sha256Hex(text), "", ""});
        return writeFile(kSumsName, sumsText(sums));
    }

    std::size_t countFiles(const fs::path& folder, const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& [name, path] : sortedEntries(folder)) n += isFile(path) && name.rfind(prefix, 0) == 0;
        return n;
    }

    void summary(std::size_t extracted) {
        std::size_t chunks = 0;
        for (const auto& [name, path] : sortedEntries(im_.folder / kCut)) chunks += countFiles(path, "");
        const std::size_t sections = countFiles(im_.folder / kBgmse, "BGMSE_");
        say("\n== summary of " + im_.name + "\n");
        say("files extracted: " + std::to_string(extracted) + " (in " + im_.folderName + "/" + kExtracted + ")\n");
        say("chunks cut: " + std::to_string(chunks) + " (in " + im_.folderName + "/" + kCut + ")\n");
        say("sections divided: " + std::to_string(sections) + " (in " + im_.folderName + "/" + kBgmse + ")\n");
        say("warnings: " + std::to_string(warnings_) + "\n");
        if (nonZero_.empty()) say("every program ended with status 0\n");
        for (const auto& n : nonZero_) say("non-zero: " + n + "\n");
    }

    Image& im_;
    Runner& runner_;
    Manifest manifest_;
    int status_ = kStatusOk;
    std::size_t warnings_ = 0;
    std::vector<std::string> nonZero_;
    std::map<std::string, std::string> cutters_;  // extracted file -> the cutter run on it
    std::string archive_;
    std::string lastOutput_;  // what the last program run printed
};

int finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        message("can't write the report to standard output");
        return kStatusRefused;
    }
    return status;
}

}  // namespace

int run(int argc, char** argv, Runner& runner) {
    const auto options = parse(argc, argv);
    if (!options) return kStatusRefused;
    if (options->help) {
        say(kUsage);
        say(kHelp);
        return finish(kStatusOk);
    }
    if (options->version) {
        say(std::string("msxrip ") + MSXRIP_VERSION + "\n");
        return finish(kStatusOk);
    }
    for (const auto& program : programNames()) {
        if (!runner.has(program)) {
            message(program + " not found");
            return kStatusRefused;
        }
    }

    std::vector<Image> images;
    if (options->images.empty()) {
        Image sample;
        const fs::path home = runner.home();
        for (const fs::path& candidate : {home / ".." / "share" / "msxrip" / kSampleName, home / kSampleName}) {
            if (!home.empty() && isFile(candidate)) {
                sample.path = candidate;
                break;
            }
        }
        if (sample.path.empty()) {
            message("no IMAGE given and no sample installed");
            return kStatusRefused;
        }
        sample.name = sample.heading = kSampleName;
        images.push_back(sample);
    }
    for (const auto& given : options->images) {
        Image im;
        im.name = given;
        im.path = hostPath(given);
        im.heading = hostName(im.path.filename());
        images.push_back(im);
    }

    int status = kStatusOk;
    for (auto& im : images) {
        if (auto refused = classify(im)) {
            message(*refused);
            status = kStatusRefused;
        }
    }
    if (status != kStatusOk) return finish(status);

    std::map<fs::path, const Image*> byFolder;
    for (auto& im : images) {
        const fs::path stem = hostPath(stemOf(im.path) + kSuffix);
        if (options->out && images.size() == 1) {
            im.folder = hostPath(*options->out);
        } else if (options->out) {
            im.folder = hostPath(*options->out) / im.path.filename().stem();
        } else if (options->images.empty()) {
            im.folder = stem;
        } else {
            im.folder = im.path.parent_path() / stem;
        }
        im.folderName = hostName(im.folder);
        const auto [at, fresh] = byFolder.insert({folderKey(im.folder), &im});
        if (!fresh) {
            message(at->second->name + " and " + im.name + " would share the results folder " + im.folderName);
            status = kStatusRefused;
        }
    }
    if (status != kStatusOk) return finish(status);
    // --force would remove an image that an earlier run wrote; no run may
    // write over one either.
    for (const auto& im : images) {
        const fs::path key = folderKey(im.path);
        for (const auto& [folder, owner] : byFolder) {
            if (within(key, folder)) {
                message(im.name + " lies inside the results folder " + owner->folderName);
                status = kStatusRefused;
                break;
            }
        }
    }
    if (status != kStatusOk) return finish(status);
    for (auto& im : images) {
        if (auto refused = checkFolder(im, options->force)) {
            message(*refused);
            status = kStatusRefused;
        }
    }
    if (status != kStatusOk) return finish(status);

    for (auto& im : images) {
        std::error_code ec;
        const std::size_t listed = im.removeFiles.size();
        std::size_t removed = 0;
        // How far it got, so that the user knows what is left.
        auto failed = [&](const fs::path& p) {
            message("can't remove " + hostName(p) + ": " + ec.message() + " (" + std::to_string(removed) + " of the " +
                    std::to_string(listed) + " files listed in " + im.folderName + "/" + kManifestName +
                    " removed before it)");
            return finish(kStatusRefused);
        };
        for (const auto& file : im.removeFiles) {
            if (!fs::remove(file, ec) || ec) return failed(file);
            ++removed;
        }
        for (const auto& folder : im.removeFolders) {
            if (!fs::remove(folder, ec) || ec) return failed(folder);
        }
    }
    for (auto& im : images) {
        ImageRun one(im, runner);
        status = std::max(status, one.go());
    }
    return finish(status);
}

}  // namespace msxrip
