#include "pipeline.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "folders.hpp"
#include "image_run.hpp"
#include "inputs.hpp"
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

// The images named, or the sample; each with what it is. Every refusal is
// said before the status tells of them.
int gatherImages(const Options& options, Runner& runner, std::vector<Image>& images) {
    if (options.images.empty()) {
        const auto sample = sampleImage(runner.home());
        if (!sample) {
            say::noSample();
            return kStatusRefused;
        }
        images.push_back(*sample);
    }
    for (const auto& given : options.images) images.push_back(namedImage(given));
    int status = kStatusOk;
    for (auto& im : images) {
        const InputVerdict verdict = classifyInput(im.path);
        im.raw = verdict.kind == InputKind::raw;
        if (refused(verdict)) {
            say::refusedInput(im.name, verdict);
            status = kStatusRefused;
        }
    }
    return status;
}

// Each image's results folder: one of its own, and no image inside any of
// them (--force would remove it, a run would write over it).
int placeFolders(const Options& options, std::vector<Image>& images) {
    std::map<fs::path, const Image*> byFolder;
    int status = kStatusOk;
    for (auto& im : images) {
        im.folder = resultsFolder(im, options.out, images.size(), options.images.empty());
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
// run; an earlier run is swept only once the new results are whole.
int checkFolders(const Options& options, const std::vector<Image>& images, Asker& asker, std::vector<Checked>& checked) {
    using V = FolderCheck::Verdict;
    int status = kStatusOk;
    for (const auto& im : images) {
        Checked c;
        const FolderLock lock = FolderLock::look(im.folder);
        if (lock.state() == FolderLock::State::busy) {
            say::beingWritten(im.folderName);
            status = kStatusRefused;
            checked.push_back(c);
            continue;
        }
        const ThisRun self{im.path, MSXRIP_VERSION};
        c.check = checkFolder(im.folder, options.force, self);
        c.replace = options.force;
        Asker::Answer answer = Asker::Answer::notAsked;
        if (c.check.verdict == V::notEmpty && c.check.replaceable) answer = asker.replaceEarlierRun(im.folderName);
        if (answer == Asker::Answer::yes) {
            c.check = checkFolder(im.folder, true, self);
            c.replace = true;
        }
        const auto v = c.check.verdict;
        if (answer == Asker::Answer::no) {
            say::keptEarlierRun(im.folderName);
            status = kStatusRefused;
        } else if (v != V::fresh && v != V::sweep && v != V::upToDate) {
            say::refusedFolder(im.folderName, c.check);
            status = kStatusRefused;
        }
        checked.push_back(c);
    }
    return status;
}

}  // namespace

int run(int argc, char** argv, Runner& runner, Observer& observer, Asker& asker) {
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
    std::vector<Image> images;
    int status = gatherImages(options, runner, images);
    if (status == kStatusOk) status = placeFolders(options, images);
    std::vector<Checked> checked;
    if (status == kStatusOk) status = checkFolders(options, images, asker, checked);
    if (status != kStatusOk) return finish(status);
    return finish(runImages(images, checked, options.jobs, runner, observer));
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
