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
// msxrip's own lines are UTF-8, as every name it holds is (the programs
// declare the UTF-8 code page): a console shows them so while msxrip runs,
// and gets its own code page back afterwards. Output to a file or a pipe
// is bytes, as it is.
class Utf8Console {
public:
    Utf8Console() {
        DWORD mode = 0;
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        if (!GetConsoleMode(out, &mode) && !GetConsoleMode(err, &mode)) return;
        before_ = GetConsoleOutputCP();
        if (before_ != 0 && before_ != CP_UTF8 && !SetConsoleOutputCP(CP_UTF8)) before_ = 0;
    }
    ~Utf8Console() {
        if (before_ != 0 && before_ != CP_UTF8) SetConsoleOutputCP(before_);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT before_ = 0;
};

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
#ifdef _WIN32
    const Utf8Console utf8;
#endif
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
