// Runs the toolkit's programs as functions linked into this program (each
// program's whole run, as its main calls it), for hosts that cannot start
// a process (qemu-user, the browser). While one runs, file descriptors 1
// and 2 point into one temporary file and the current folder is the run's;
// both are put back afterwards.
#pragma once

#include "runner.hpp"

namespace msxrip {

class LinkedRunner : public Runner {
public:
    // home: where the sample is looked for from (may be empty).
    // Ignores SIGPIPE and SIGXFSZ, as the linked programs do.
    explicit LinkedRunner(std::filesystem::path home = {});

    bool has(const std::string& program) override;
    Outcome run(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& folder) override;
    std::filesystem::path home() const override { return home_; }

private:
    std::filesystem::path home_;
};

}  // namespace msxrip
