// One image's run (image_run.hpp): the look at its folder under the lock,
// the programs in their order, msxrip's own warnings about what the image
// holds, the rename into place and the summary. What the run writes down
// of its results (the warning lines, who made each file, the manifest and
// the sums, the summary's counts) is image_records.cpp's.
#include "image_run.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "chunkstarts.hpp"
#include "common/ascii.hpp"
#include "contents.hpp"
#include "folders.hpp"
#include "image_records.hpp"
#include "layout.hpp"
#include "manifest.hpp"
#include "names.hpp"
#include "say.hpp"
#include "status.hpp"
#include "stop.hpp"

#ifndef MSXRIP_VERSION
#error "MSXRIP_VERSION must give the toolkit's version"
#endif

namespace msxrip {

namespace {

// A value worked out on a thread of its own while the run goes on (a
// program runs meanwhile), or at once where the run has no thread to
// spare. get() waits for it.
template <class T>
class Beside {
public:
    Beside(bool onAThread, std::function<T()> work) {
        if (onAThread) {
            try {
                thread_ = std::thread([this, work] { value_ = work(); });
                return;
            } catch (const std::system_error&) {
                // no thread after all: at once, below
            }
        }
        value_ = work();
    }
    ~Beside() {
        if (thread_.joinable()) thread_.join();
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    const T& get() {
        if (thread_.joinable()) thread_.join();
        return value_;
    }

private:
    T value_{};
    std::thread thread_;
};

class ImageRun {
    Crew* crew_;  // the threads that share the run's work
public:
    ImageRun(const Image& im, const FolderCheck& checked, bool replace, Runner& runner, Observer& observer,
             unsigned threads, Crew* crew)
        : crew_(crew),
          im_(im),
          checked_(checked),
          replace_(replace),
          runner_(runner),
          observer_(observer),
          threads_(std::max(1u, threads)) {}

    ImageOutcome go() {
        claimAndRun();
        ImageEnd end{im_.name, im_.folderName, status_, summary_.warnings, summary_.extracted, summary_.chunks,
                     summary_.sections};
        observer_.imageEnds(end);
        return {status_, upToDate_};
    }

private:
    void upToDate() {
        upToDate_ = true;
        say::upToDate(im_.folderName, im_.name);
    }

    // The folder's lock held from the second look at it to the rename, so
    // that no other run writes it meanwhile; the look must find what the
    // first one found (another run may have written there between them).
    void claimAndRun() {
        const ThisRun self{im_.path, MSXRIP_VERSION};
        // An up-to-date folder is only looked at: no lock file is made
        // beside it, so that no time changes.
        if (checked_.verdict == FolderCheck::Verdict::upToDate) {
            const FolderLock looking = FolderLock::look(im_.folder);
            if (looking.state() == FolderLock::State::busy) return refuse([&] { say::beingWritten(im_.folderName); });
            if (looking.state() == FolderLock::State::held &&
                sameState(checkFolder(im_.folder, replace_, self), checked_)) {
                return upToDate();
            }
        }
        const FolderLock lock = FolderLock::take(im_.folder);
        if (lock.state() == FolderLock::State::failed) {
            return refuse([&] { say::cantMake(im_.folderName, lock.why()); });
        }
        if (lock.state() == FolderLock::State::busy) return refuse([&] { say::beingWritten(im_.folderName); });
        const FolderCheck now = checkFolder(im_.folder, replace_, self);
        if (!sameState(now, checked_)) {
            if (isFile(im_.folder / kManifestName)) return refuse([&] { say::nowHoldsARun(im_.folderName); });
            return refuse([&] { say::notEmpty(im_.folderName); });
        }
        if (now.verdict == FolderCheck::Verdict::upToDate) return upToDate();

        const fs::path partial = partialFolder(im_.folder);
        const std::string partialShown = partialName(im_.folderName);
        std::string why;
        switch (clearLeftover(partial, why)) {
        case Leftover::none: break;
        case Leftover::removed: say::leftoverRemoved(partialShown); break;
        case Leftover::inTheWay: return refuse([&] { say::leftoverInTheWay(partialShown); });
        case Leftover::stuck: return refuse([&] { say::leftoverStuck(partialShown, why); });
        }
        std::error_code ec;
        if (!fs::create_directory(partial, ec)) {
            // Made by nobody else while the lock is held; should it be there
            // all the same, it is not this run's to write into.
            if (!ec) ec = std::make_error_code(std::errc::file_exists);
            return refuse([&] { say::cantMake(im_.folderName, ec.message()); });
        }
        // Until the rename, a stop removes the temporary folder, and so
        // does a run that can't make its results whole.
        stop::CleanupWhile removing([partial] {
            std::error_code ignored;
            fs::remove_all(partial, ignored);
        });
        folder_ = partial;
        const bool whole = body();
        if (whole) {
            if (const auto failure = place(partial, im_.folder, now)) {
                if (failure->sweep) {
                    refuse([&] { say::sweepFailed(im_.folderName, *failure->sweep); });
                } else {
                    refuse([&] { say::cantPlace(im_.folderName, failure->why); });
                }
            } else {
                folder_ = im_.folder;
                finish();
                return;
            }
        }
        fs::remove_all(partial, ec);
    }

    // The programs and the records, in the temporary folder; whether the
    // records were written whole.
    bool body() {
        // A crew of its own, should it have none: its threads start with
        // the first work worth sharing, once d88extract has made its files.
        std::optional<Crew> own;
        if (!crew_) crew_ = &own.emplace(threads_ - 1);
        std::error_code ec;
        // The image's digest, for the manifest, while its programs run.
        const fs::path imagePath = im_.path;
        std::optional<Digest> known;
        if (auto sha256 = runner_.knownSha256(imagePath)) {
            const std::uint64_t size = fs::file_size(imagePath, ec);
            if (!ec) known = Digest{size, std::move(*sha256)};
        }
        Beside<std::optional<Digest>> image(threads_ > 1 && !known,
                                            [imagePath, known] { return known ? known : digestOf(imagePath); });

        std::string d88Arg = hostName(fs::absolute(im_.path, ec));
        facts_.image = facts_.d88Source = im_.name;
        fs::path d88 = im_.path;
        if (im_.raw) {
            step("dsk2d88 " + im_.heading, "dsk2d88", ".", {d88Arg, kWrapped}, {im_.name, kWrapped});
            d88Arg = std::string("../") + kWrapped;
            facts_.d88Source = kWrapped;
            d88 = folder_ / kWrapped;
        }
        if (!makeFolder(kExtracted)) return false;
        // What the image holds, read while d88extract runs on it.
        Beside<ImageContents> contents(threads_ > 1, [d88] {
            std::error_code sizeError;
            const std::uint64_t size = fs::file_size(d88, sizeError);
            return readContents(d88, sizeError ? 0 : size);
        });
        step("d88extract " + (im_.raw ? std::string(kWrapped) : im_.heading), "d88extract", kExtracted, {d88Arg},
             {im_.raw ? d88Arg : im_.name});
        // Nothing but d88extract writes in extracted/.
        extracted_ = listed(folder_ / kExtracted);
        const std::vector<Listed>& extracted = extracted_;
        warnAboutContents(contents.get(), extracted);
        if (observer_.wantsListing()) observer_.imageListed(listingOf(d88));

        // Each extracted file read once: its head picks the cutter, its
        // digest goes into the manifest.
        std::vector<std::size_t> files;  // at in extracted
        for (std::size_t k = 0; k < extracted.size(); ++k) {
            if (extracted[k].file) files.push_back(k);
        }
        const fs::path extractedFolder = folder_ / kExtracted;
        const std::vector<Hashed> hashed = hashAll(
            *crew_, files.size(), [&](std::size_t k) { return extractedFolder / hostPath(extracted[files[k]].name); },
            threads_);
        extractedDigests_.assign(extracted.size(), std::nullopt);
        for (std::size_t k = 0; k < files.size(); ++k) extractedDigests_[files[k]] = hashed[k].digest;
        std::size_t at = 0;

        std::optional<std::string> archive;
        for (const auto& [name, folder, file] : extracted) {
            if (!file) continue;
            const Hashed& h = hashed[at++];
            ++summary_.extracted;
            const std::size_t length = std::char_traits<char>::length(kArchiveCopy);
            if (!archive && name.size() == length && common::sameIgnoringCase(name.c_str(), kArchiveCopy, length)) {
                archive = name;
            }
            const char* cutter = h.digest ? cutterFor(h.head, h.digest->size) : nullptr;
            if (!cutter) continue;
            if ((facts_.cutters.empty() && !makeFolder(kCut)) || !makeFolder(std::string(kCut) + "/" + name)) {
                return false;
            }
            facts_.cutters[name] = cutter;
            const std::vector<std::string> args{std::string(kExtracted) + "/" + name, std::string(kCut) + "/" + name + "/"};
            step(std::string(cutter) + " " + name, cutter, ".", args, args);
        }
        if (archive) {
            if (!makeFolder(kBgmse)) return false;
            facts_.archive = *archive;
            if (!fs::copy_file(folder_ / kExtracted / hostPath(*archive), folder_ / kBgmse / kArchiveCopy, ec)) {
                refuse([&] { say::cantCopy(*archive, im_.folderName); });
                return false;
            }
            step("bgmsediv (" + *archive + ")", "bgmsediv", kBgmse, {}, {});
        }
        if (!image.get()) {
            refuse([&] { say::cantRead(im_.name); });
            return false;
        }
        manifest_.version = MSXRIP_VERSION;
        manifest_.image = {im_.name, image.get()->size, image.get()->sha256, im_.raw ? "raw" : "d88"};
        return writeRecords();
    }

    // The summary, of the folder in place.
    void finish() {
        count();
        if (summary_.extracted == 0) fail(kStatusFailed);
        summary_.status = status_;
        say::summary(summary_);
        if (summary_.extracted == 0) say::nothingFound(im_.name);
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
    void warnAboutContents(const ImageContents& contents, const std::vector<Listed>& extracted) {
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
        for (const auto& e : extracted) {
            if (e.file) written.push_back(e.name);
        }
        for (const auto& [name, holds] : overwritten(contents, written)) {
            warn(say::sameName(std::string(kExtracted) + "/" + name, holds));
        }
    }

    bool makeFolder(const std::string& rel) {
        std::error_code ec;
        fs::create_directory(folder_ / hostPath(rel), ec);
        if (ec) refuse([&] { say::cantMake(im_.folderName + "/" + rel, ec.message()); });
        return !ec;
    }

    // By the file's first bytes (`size`: the whole file's).
    static const char* cutterFor(const std::uint8_t (&head)[tunerip::kTagLength], std::uint64_t size) {
        const common::ByteView start(head, static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head)));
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
        Outcome o = runner_.run(program, args, folder == "." ? folder_ : folder_ / hostPath(folder));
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

    bool writeRecords() {
        const Records records = msxrip::writeRecords(folder_, extracted_, extractedDigests_, facts_, *crew_, threads_, manifest_);
        for (const auto& rel : records.unreadable) refuse([&] { say::cantRead(im_.folderName + "/" + rel); });
        if (!records.unwritten.empty()) refuse([&] { say::cantWrite(im_.folderName + "/" + records.unwritten); });
        return records.whole();
    }

    void count() {
        summary_.image = im_.name;
        summary_.folder = im_.folderName;
        const ResultCounts counts = countResults(folder_);
        summary_.chunks = counts.chunks;
        summary_.sections = counts.sections;
    }

    const Image& im_;
    const FolderCheck& checked_;  // what the first look at the folder found
    const bool replace_;          // an earlier run there is to be replaced
    fs::path folder_;             // where the results are written: the temporary folder, then the folder
    Runner& runner_;
    Observer& observer_;
    const unsigned threads_;
    Manifest manifest_;
    RunFacts facts_;
    std::vector<Listed> extracted_;  // extracted/ as d88extract left it
    std::vector<std::optional<Digest>> extractedDigests_;  // of each of extracted_; none: unreadable, or no file
    say::Summary summary_;
    int status_ = kStatusOk;
    bool upToDate_ = false;
};

}  // namespace

ImageOutcome runImage(const Image& image, const FolderCheck& checked, bool replace, Runner& runner, Observer& observer,
                 unsigned threads, Crew* crew) {
    ImageRun one(image, checked, replace, runner, observer, threads, crew);
    return one.go();
}

}  // namespace msxrip
