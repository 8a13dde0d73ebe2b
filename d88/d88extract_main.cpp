// d88extract IMAGE.d88: writes the files listed in the game's directory on
// every disk of a D88 image into the current directory.
#include <csignal>
#include <cstdio>

#include "d88extract.hpp"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusUsage = 1;
constexpr int kStatusCannotOpen = 1;
constexpr int kStatusWrite = 2;

int statusOf(d88extract::Outcome outcome) {
    switch (outcome) {
    case d88extract::Outcome::done: return kStatusOk;
    case d88extract::Outcome::cannotOpen: return kStatusCannotOpen;
    case d88extract::Outcome::outputFailed: return kStatusWrite;
    }
    return kStatusWrite;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file-size limit a write then fails and is reported, instead of
    // the signal ending the program halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    int status = kStatusUsage;
    if (argc != 2) {
        d88extract::printUsage(argc > 0 ? argv[0] : nullptr);
    } else {
        status = statusOf(d88extract::extractImage(argv[1]));
    }
    // A report that never reached standard output is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kStatusWrite;
    return status;
}
