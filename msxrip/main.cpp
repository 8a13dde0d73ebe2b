// msxrip: the whole toolkit on one or more disk images (see pipeline.hpp),
// its programs started as processes.
#include <cstdio>

#include "console.hpp"
#include "pipeline.hpp"
#include "process_runner.hpp"
#include "say.hpp"
#include "stop.hpp"

#include "common/shell.hpp"
#include "common/windows.hpp"

namespace {

#ifdef _WIN32
// Alone on its console (see console.hpp), msxrip waits for Enter before the
// window closes, so that the report can be read.
void holdConsole() {
    if (!msxrip::aloneOnConsole()) return;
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
#ifdef _WIN32
    msxrip::ConsoleAsker console(stdin);
    msxrip::NeverAsk never;
    msxrip::Asker& asker = msxrip::aloneOnConsole() ? static_cast<msxrip::Asker&>(console) : never;
#else
    msxrip::NeverAsk asker;
#endif
    msxrip::Observer nobody;
    const int status = msxrip::run(argc, argv, runner, nobody, asker);
    // A stop that came while msxrip finished its own work still ends it.
    msxrip::stop::endIfRequested();
#ifdef _WIN32
    holdConsole();
#endif
    return status;
}
