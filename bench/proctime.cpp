// proctime RUNS DIR COMMAND [ARGS...]
// Runs the command RUNS times in DIR, one after another, with stdout and
// stderr sent to /dev/null, and prints "MEDIAN_SECONDS MAX_RSS_KIB": the
// median wall time of the runs and the largest resident set any run had.
// Fails when a run ends with a status other than 0.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: proctime RUNS DIR COMMAND [ARGS...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const char* dir = argv[2];
    std::vector<double> times;
    long maxRss = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(dir) != 0) _exit(126);
            execvp(argv[3], argv + 3);
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) < 0) return 2;
        const auto end = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "proctime: %s ended with status %d\n", argv[3], status);
            return 1;
        }
        times.push_back(std::chrono::duration<double>(end - start).count());
        maxRss = std::max(maxRss, usage.ru_maxrss);
    }
    std::sort(times.begin(), times.end());
    const double median = times.size() % 2 ? times[times.size() / 2]
                                            : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf("%.4f %ld\n", median, maxRss);
    return 0;
}
