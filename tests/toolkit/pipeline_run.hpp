// Starts the msxrip pipeline script with the programs of this build, on
// every host whose programs a POSIX shell can start.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit.hpp"

// The tools the pipeline starts: the built tree itself on a host that runs
// its programs directly; under an emulator, a copy of the script beside
// wrappers that put the emulator in front of each program, laid out as
// once installed, the sample included.
class PipelineTools {
public:
    PipelineTools() {
        const std::vector<std::string> words = testkit::emulator();
        if (words.empty()) {
            script_ = MSXRIP_SCRIPT;
            return;
        }
        std::string front;
        for (const auto& w : words) front += "'" + w + "' ";
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::create_directories(dir_ / "share/msxrip");
        std::filesystem::copy_file(MSXRIP_SCRIPT, dir_ / "bin/msxrip");
        std::filesystem::copy_file(SAMPLE_PATH, dir_ / "share/msxrip/sample.d88");
        const std::vector<std::pair<const char*, const char*>> programs = {
            {"tunerip", TUNERIP_PATH}, {"markrip", MARKRIP_PATH},  {"d88extract", D88EXTRACT_PATH},
            {"bgmsediv", BGMSEDIV_PATH}, {"dsk2d88", DSK2D88_PATH}};
        for (const auto& [name, path] : programs) {
            const std::string wrapper = dir_ / ("bin/" + std::string(name));
            dir_.write("bin/" + std::string(name), "#!/bin/sh\nexec " + front + "'" + path + "' \"$@\"\n");
            std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
        }
        script_ = dir_ / "bin/msxrip";
    }
    const std::string& script() const { return script_; }

private:
    testkit::ScratchDir dir_;
    std::string script_;
};

inline testkit::RunResult pipeline(const testkit::ScratchDir& dir, const std::vector<std::string>& args) {
    static const PipelineTools tools;
    std::vector<std::string> all{tools.script()};
    all.insert(all.end(), args.begin(), args.end());
    testkit::RunOptions options{dir.path()};
    options.hostProgram = true;
    return testkit::run("/bin/bash", all, options);
}

