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

// Every folder checked before any is swept, and every sweep before any run.
int clearFolders(const Options& options, const std::vector<Image>& images) {
    std::vector<FolderCheck> checks;
    int status = kStatusOk;
    for (const auto& im : images) {
        checks.push_back(checkFolder(im.folder, options.force));
        const auto v = checks.back().verdict;
        if (v != FolderCheck::Verdict::fresh && v != FolderCheck::Verdict::sweep) {
            say::refusedFolder(im.folderName, checks.back());
            status = kStatusRefused;
        }
    }
    for (std::size_t k = 0; status == kStatusOk && k < images.size(); ++k) {
        if (checks[k].verdict != FolderCheck::Verdict::sweep) continue;
        if (const auto failure = sweep(images[k].folder, checks[k].plan)) {
            say::sweepFailed(images[k].folderName, *failure);
            status = kStatusRefused;
        }
    }
    return status;
}

}  // namespace

int run(int argc, char** argv, Runner& runner, Observer& observer) {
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
    if (status == kStatusOk) status = clearFolders(options, images);
    if (status != kStatusOk) return finish(status);
    return finish(runImages(images, options.jobs, runner, observer));
}

int run(int argc, char** argv, Runner& runner) {
    Observer nobody;
    return run(argc, argv, runner, nobody);
}

}  // namespace msxrip
