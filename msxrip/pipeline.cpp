#include "pipeline.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "folders.hpp"
#include "image_run.hpp"
#include "inputs.hpp"
#include "contents.hpp"
#include "options.hpp"
#include "say.hpp"
#include "schedule.hpp"

namespace msxrip {

namespace {

// The report reaches the user or the status says it didn't.
int finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        say::reportUnwritable();
        return kStatusRefused;
    }
    return status;
}

const std::string* missingProgram(Runner& runner) {
    for (const auto& program : programNames()) {
        if (!runner.has(program)) return &program;
    }
    return nullptr;
}

// What every input came to before anything runs: the images taken, and
// the tally the closing summary of a batch is made from.
struct Gathered {
    std::vector<Image> images;
    say::Collection tally;
    bool batch = false;  // several inputs, or a folder: a closing summary
    int status = kStatusOk;
};

void refuse(Gathered& g, const std::string& name) {
    g.tally.refused.push_back(name);
    g.status = kStatusRefused;
}

// What an input is, told by its type, size and first bytes, then by what
// it holds: found out for many inputs at once, before anything is said.
struct Assessed {
    InputVerdict verdict;
    ContentsVerdict judged = ContentsVerdict::game;
    std::uint64_t claimed = 0;
};

Assessed assess(const Image& im, const Options& options, Crew& crew, unsigned threads) {
    Assessed a;
    a.verdict = classifyInput(im.path);
    if (refused(a.verdict)) return a;
    const ImageContents contents = a.verdict.kind == InputKind::raw
                                       ? readDumpContents(im.path)
                                       : readContents(im.path, a.verdict.size, crew, threads);
    a.judged = judge(contents, a.verdict.size, options.sizeCheck);
    a.claimed = claimedBytes(contents);
    return a;
}

// An input taken or refused as its assessment says. Named on the command
// line, one that is no image is refused with its reason; found below a
// folder, one that isn't a disk image is passed over (false) and one that
// is but can't be taken is refused all the same.
bool take(Gathered& g, Image im, const Assessed& a, bool found) {
    im.raw = a.verdict.kind == InputKind::raw;
    if (refused(a.verdict)) {
        if (found) return false;
        say::refusedInput(im.name, a.verdict);
        refuse(g, im.name);
        return true;
    }
    if (found && a.judged == ContentsVerdict::notADisk) return false;
    if (a.judged != ContentsVerdict::game) {
        say::refusedContents(im.name, a.judged, a.claimed, claimsBound(a.verdict.size));
        refuse(g, im.name);
        return true;
    }
    g.images.push_back(std::move(im));
    return true;
}

// The walk over the inputs as steps, carried out in order once every
// input it found has been assessed: what is said, refused and taken
// comes in the order of the walk, however many inputs were looked at at
// once.
class Walk {
public:
    explicit Walk(Gathered& g) : g_(g) {}
    // Takes the input or refuses it; `other`: one passed over counts as
    // another file of its folder.
    void take(Image im, bool found, bool other) {
        const std::size_t k = inputs_.size();
        inputs_.push_back(std::move(im));
        steps_.push_back([this, k, found, other] {
            if (!msxrip::take(g_, std::move(inputs_[k]), assessed_[k], found) && other) ++g_.tally.otherFiles;
        });
    }
    void then(std::function<void()> step) { steps_.push_back(std::move(step)); }

    // The inputs looked at on up to `jobs` of the crew's threads, each
    // image's disks listed on up to `threads` where one input alone is.
    void carryOut(const Options& options, Crew& crew, unsigned jobs, unsigned threads) {
        assessed_.resize(inputs_.size());
        crew.forEach(inputs_.size(), jobs,
                     [&](std::size_t k) { assessed_[k] = assess(inputs_[k], options, crew, threads); });
        for (const auto& step : steps_) step();
    }

private:
    Gathered& g_;
    std::vector<Image> inputs_;
    std::vector<Assessed> assessed_;
    std::vector<std::function<void()>> steps_;
};

// The images named, or the sample; a folder stands for the disk images
// below it, and a results folder of msxrip's own is passed over. Every
// refusal is said before anything runs.
Gathered gatherImages(const Options& options, Runner& runner, Crew& crew, unsigned threads) {
    Gathered g;
    Walk walk(g);
    if (options.images.empty()) {
        const auto sample = sampleImage(runner.home());
        if (!sample) {
            say::noSample();
            g.status = kStatusRefused;
            return g;
        }
        walk.take(*sample, false, false);
    }
    g.batch = options.images.size() > 1;
    for (const auto& given : options.images) {
        Image named = namedImage(given);
        if (isRunsOwn(hostName(named.path.filename()))) {
            g.batch = true;
            continue;
        }
        std::error_code ec;
        if (!fs::is_directory(fs::status(named.path, ec))) {
            walk.take(std::move(named), false, false);
            continue;
        }
        g.batch = true;
        if (isResultsFolder(named.path)) {
            ++g.tally.resultsFolders;
            continue;
        }
        const FolderFiles below = filesBelow(given);
        if (below.unreadable) {
            walk.then([&g, given] {
                say::cantRead(given);
                refuse(g, given);
            });
            continue;
        }
        g.tally.resultsFolders += below.resultsFolders;
        g.tally.otherFiles += below.others;
        auto before = std::make_shared<std::size_t>(0);
        walk.then([&g, before] { *before = g.images.size() + g.tally.refused.size(); });
        for (const auto& file : below.files) walk.take(namedImage(file), true, true);
        walk.then([&g, before, given, results = below.resultsFolders] {
            if (g.images.size() + g.tally.refused.size() == *before && results == 0) {
                say::noImageIn(given);
                refuse(g, given);
            }
        });
    }
    walk.carryOut(options, crew, jobsAtOnce(options.jobs, runner), threads);
    g.tally.inputs = g.images.size() + g.tally.refused.size();
    return g;
}

// Each image's results folder: one of its own, and no image inside any of
// them (--force would remove it, a run would write over it).
int placeFolders(const Options& options, std::vector<Image>& images, bool batch) {
    std::map<fs::path, const Image*> byFolder;
    int status = kStatusOk;
    // A batch puts each image into OUT/NAME/, however many of it are taken.
    const std::size_t count = batch ? std::max<std::size_t>(images.size(), 2) : images.size();
    for (auto& im : images) {
        im.folder = resultsFolder(im, options.out, count, options.images.empty());
        im.folderName = hostName(im.folder);
        const auto [at, fresh] = byFolder.insert({folderKey(im.folder), &im});
        if (!fresh) {
            say::sharedFolder(at->second->name, im.name, im.folderName);
            status = kStatusRefused;
        }
    }
    for (const auto& im : images) {
        if (const auto outer = enclosingResults(im.folder)) {
            say::insideEarlier(im.folderName, shownFolder(*outer));
            status = kStatusRefused;
        }
    }
    if (status != kStatusOk) return status;
    for (const auto& im : images) {
        const fs::path key = folderKey(im.path);
        for (const auto& [folder, owner] : byFolder) {
            if (within(key, folder)) {
                say::insideResults(im.name, owner->folderName);
                status = kStatusRefused;
                break;
            }
        }
    }
    return status;
}

// Every folder looked at, with its lock held for the look, before any
// run (the folders of many images at once, a look at an earlier run's
// folder reading its files back); an earlier run is swept only once the
// new results are whole. What the looks found is said, and asked about,
// in the images' order. An image whose folder is refused drops out of the
// batch; `checked[k]` is what the look at the folder of the image left at
// k found.
std::vector<Checked> checkFolders(const Options& options, Gathered& g, Asker& asker, Crew& crew, unsigned jobs) {
    using V = FolderCheck::Verdict;
    struct Look {
        bool busy = false;
        FolderCheck check;
    };
    auto look = [&](const Image& im, bool force) {
        Look l;
        const FolderLock lock = FolderLock::look(im.folder);
        l.busy = lock.state() == FolderLock::State::busy;
        if (!l.busy) l.check = checkFolder(im.folder, force, ThisRun{im.path, MSXRIP_VERSION});
        return l;
    };
    std::vector<Look> looks(g.images.size());
    crew.forEach(g.images.size(), jobs, [&](std::size_t k) { looks[k] = look(g.images[k], options.force); });

    std::vector<Checked> checked;
    std::vector<Image> runnable;
    for (std::size_t k = 0; k < g.images.size(); ++k) {
        Image& im = g.images[k];
        Look l = std::move(looks[k]);
        Checked c;
        c.replace = options.force;
        Asker::Answer answer = Asker::Answer::notAsked;
        if (!l.busy && l.check.verdict == V::notEmpty && l.check.replaceable) {
            answer = asker.replaceEarlierRun(im.folderName);
            if (answer == Asker::Answer::yes) {
                l = look(im, true);
                c.replace = true;
            }
        }
        c.check = l.check;
        bool refusedFolder = true;
        if (l.busy) {
            say::beingWritten(im.folderName);
        } else if (answer == Asker::Answer::no) {
            say::keptEarlierRun(im.folderName);
        } else if (c.check.verdict != V::fresh && c.check.verdict != V::sweep && c.check.verdict != V::upToDate) {
            say::refusedFolder(im.folderName, c.check);
        } else {
            refusedFolder = false;
        }
        if (refusedFolder) {
            refuse(g, im.name);
            continue;
        }
        runnable.push_back(std::move(im));
        checked.push_back(c);
    }
    g.images = std::move(runnable);
    return checked;
}

}  // namespace

int run(int argc, char** argv, Runner& runner, Observer& observer, Asker& asker) {
    // The threads for listing the images before any runs, and then for
    // the work of each image's run, started with the first work worth
    // sharing (none for a small image).
    const unsigned threads = threadsPerImage(runner, 1);
    Crew crew(threads - 1);
    const ParsedOptions parsed = parseOptions(argumentsOf(argc, argv));
    if (parsed.error) {
        say::usageError(*parsed.error);
        return kStatusRefused;
    }
    const Options& options = parsed.options;
    if (options.help || options.version) {
        options.help ? say::help() : say::version();
        return finish(kStatusOk);
    }
    if (const std::string* missing = missingProgram(runner)) {
        say::programMissing(*missing);
        return kStatusRefused;
    }
    Gathered g = gatherImages(options, runner, crew, threads);
    // A sole image refused ends there, and so does a batch whose images
    // would share a results folder: that would mix two runs.
    if (!g.batch && g.status != kStatusOk) return finish(g.status);
    if (placeFolders(options, g.images, g.batch) != kStatusOk) return finish(kStatusRefused);
    const std::vector<Checked> checked = checkFolders(options, g, asker, crew, jobsAtOnce(options.jobs, runner));
    if (!g.batch && g.status != kStatusOk) return finish(g.status);
    int status = g.status;
    const std::vector<ImageOutcome> outcomes = runImages(g.images, checked, options.jobs, runner, observer, crew);
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        const ImageOutcome& one = outcomes[k];
        status = std::max(status, one.status);
        if (one.status == kStatusRefused) {
            g.tally.refused.push_back(g.images[k].name);
        } else if (one.upToDate) {
            ++g.tally.upToDate;
        } else {
            ++g.tally.done;
            g.tally.warned += one.status == kStatusFailed;
        }
    }
    // After every image's report, -j or not.
    if (g.batch) say::collectionSummary(g.tally);
    return finish(status);
}

int run(int argc, char** argv, Runner& runner, Observer& observer) {
    NeverAsk never;
    return run(argc, argv, runner, observer, never);
}

int run(int argc, char** argv, Runner& runner) {
    Observer nobody;
    return run(argc, argv, runner, nobody);
}

}  // namespace msxrip
