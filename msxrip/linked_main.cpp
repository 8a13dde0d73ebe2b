// msxrip_linked: msxrip with its programs linked in as functions, one
// process for the whole run. Hosts that cannot start a process of their own
// (qemu-user) test msxrip's rules with it; it gives what msxrip gives.
#include "linked_runner.hpp"
#include "names.hpp"
#include "pipeline.hpp"

int main(int argc, char** argv) {
    std::error_code ec;
    // argv[0] in the narrow form every name has here (UTF-8 on Windows).
    const auto self = argc > 0 ? std::filesystem::absolute(msxrip::hostPath(argv[0]), ec) : std::filesystem::path();
    msxrip::LinkedRunner runner(self.parent_path());
    return msxrip::run(argc, argv, runner);
}
