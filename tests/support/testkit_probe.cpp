// A program for the end-to-end driver's own tests: shows what it was started
// with, so that the tests can check that arguments, working directory,
// streams and exit status come through unchanged on every host.
//
//   testkit_probe STATUS ARGS...
//
// stdout: each of ARGS in brackets, one a line; stderr: argv[0]; a file
// "probe.txt" holding the bytes "probe" in the working directory; exit
// status STATUS.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    std::fprintf(stderr, "%s\n", argv[0]);
    if (std::FILE* f = std::fopen("probe.txt", "wb")) {
        std::fputs("probe", f);
        std::fclose(f);
    }
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
