// bgmsediv: divides the sound archive BGMSE.DB2 in the current directory into
// its sixteen section files. Arguments are ignored.
#include <csignal>
#include <cstdio>

#include "divider.hpp"

int main() {
#ifdef SIGXFSZ
    // Past a file-size limit a write then fails and is reported, instead of
    // the signal ending the program halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const int status = divider::divideArchive();
    // A report that never reached the console is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return divider::kStatusFailed;
    return status;
}
