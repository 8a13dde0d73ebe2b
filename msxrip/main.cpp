// msxrip: the whole toolkit on one or more disk images (see pipeline.hpp),
// its programs started as processes.
#include <cstdio>

#include "pipeline.hpp"
#include "process_runner.hpp"
#include "say.hpp"
#include "stop.hpp"

#include "common/shell.hpp"
#include "common/windows.hpp"

namespace {

#ifdef _WIN32
// Started from Explorer (an image dropped onto msxrip.exe), msxrip has a
// console of its own, which closes with it: then it waits for Enter, so
// that the report can be read. Started from a console, a script or a test,
// it never waits.
void holdConsole() {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return;
    msxrip::say::pressEnter();
    std::fflush(stdout);
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // A closed stdout, or a file-size limit, shows as a failed write,
    // reported, not as a signal that ends msxrip halfway through a file.
    common::ignoreWriteSignals();
    msxrip::watchStops();
    msxrip::ProcessRunner runner(argc > 0 ? argv[0] : nullptr);
    const int status = msxrip::run(argc, argv, runner);
    // A stop that came while msxrip finished its own work still ends it.
    msxrip::stop::endIfRequested();
#ifdef _WIN32
    holdConsole();
#endif
    return status;
}
