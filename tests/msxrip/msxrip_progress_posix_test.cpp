// A batch's progress line: on stderr when it is a terminal (a pseudo-
// terminal here, in raw mode, so that its bytes come back as written),
// rewritten in place with "\r", taken off for every other line and drawn
// again after, cleared at the end; never in a pipe, never for one image.
// stdout is the same whichever stderr is.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "d88build.hpp"
#include "testkit.hpp"

namespace {

using testkit::Bytes;

Bytes gameImage() {
    d88build::GameDisk game;
    Bytes tune(1536, 0x11);
    tune[0] = 'B', tune[1] = 'G', tune[2] = 'M', tune[4] = 0xF0, tune[5] = 0x05;
    game.addFile(1, "TUNE", "BIN", 30, tune);
    game.addFile(2, "NOTES", "TXT", 40, testkit::bytesOf("notes\n"));
    return d88build::build({game.disk()});
}

// The same disk cut off inside its first file: msxrip warns on stderr, and
// says that nothing was found.
Bytes cutShortImage() {
    Bytes image = gameImage();
    image.resize(0x2B0 + 3 * 9 * (16 + 512) + 2 * (16 + 512));
    return image;
}

struct Ran {
    int status = -1;
    std::string out, err;
};

std::string readAll(int fd) {
    std::string text;
    char piece[4096];
    for (;;) {
        const ssize_t got = read(fd, piece, sizeof piece);
        if (got > 0) {
            text.append(piece, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return text;  // the end, or EIO once the terminal's last user has gone
        }
    }
}

// Runs the program in `folder` with stdout into a file and stderr on a
// pseudo-terminal `columns` wide (raw: no "\n" made "\r\n").
Ran onTerminal(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               unsigned short columns) {
    std::vector<std::string> words = testkit::emulator();
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    Ran ran;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return ran;
    }
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const std::string outPath = folder + "/../stdout";
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(folder.c_str()) != 0) _exit(120);
        dup2(in, 0), dup2(out, 1), dup2(slave, 2);
        close(master);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    ran.err = readAll(master);
    close(master);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ran.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    const Bytes out = testkit::readFile(outPath);
    ran.out.assign(out.begin(), out.end());
    return ran;
}

// The line's text taken off the terminal: back to its start, blanks over
// it, back again.
std::string cleared(const std::string& line) { return "\r" + std::string(line.size(), ' ') + "\r"; }

struct Row {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> images;
    std::vector<std::string> args;
    unsigned short columns;
    std::string err;  // on the terminal, exactly
};

const std::string kWarning = "msxrip: warning: s.d88 is cut short: its disk 1 ends past the end of the file\n";
const std::string kNothing =
    "msxrip: nothing found in s.d88: not a D88 image or raw dump of a supported game disk\n";

std::vector<Row> rows() {
    const std::string a = "msxrip: 0 of 2 images done; now a.d88";
    const std::string b = "msxrip: 1 of 2 images done; now b.d88";
    const std::string s = "msxrip: 1 of 2 images done; now s.d88";
    const std::string threeA = "msxrip: 0 of 3 images done; now a.d88";
    const std::string threeB = "msxrip: 1 of 3 images done; now b.d88";
    const std::string threeC = "msxrip: 2 of 3 images done; now c.d88";
    return {
        {"TwoImagesOneLineRewrittenThenCleared", {{"a.d88", gameImage()}, {"b.d88", gameImage()}},
         {"-j", "1", "a.d88", "b.d88"}, 80, a + cleared(a) + b + cleared(b)},
        {"ThreeImages", {{"a.d88", gameImage()}, {"b.d88", gameImage()}, {"c.d88", gameImage()}},
         {"-j1", "a.d88", "b.d88", "c.d88"}, 80, threeA + cleared(threeA) + threeB + cleared(threeB) + threeC +
                                                     cleared(threeC)},
        {"AWarningTakesTheLineOffAndItComesBack", {{"a.d88", gameImage()}, {"s.d88", cutShortImage()}},
         {"-j", "1", "a.d88", "s.d88"}, 80, a + cleared(a) + s + cleared(s) + kWarning + s + cleared(s) + kNothing + s + cleared(s)},
        {"CutToTheTerminalsWidth", {{"a.d88", gameImage()}, {"b.d88", gameImage()}}, {"-j", "1", "a.d88", "b.d88"},
         20, a.substr(0, 19) + cleared(a.substr(0, 19)) + b.substr(0, 19) + cleared(b.substr(0, 19))},
        {"NoneForOneImage", {{"a.d88", gameImage()}}, {"a.d88"}, 80, ""},
        {"NoneForOneImageThatWarns", {{"s.d88", cutShortImage()}}, {"s.d88"}, 80, kWarning + kNothing},
    };
}

std::vector<std::string> programs() {
#ifdef MSXRIP_PROCESSES
    return {MSXRIP_PATH, MSXRIP_LINKED_PATH};
#else
    return {MSXRIP_LINKED_PATH};
#endif
}

TEST(MsxripProgress, OnATerminalOnly) {
#ifndef MSXRIP_PROCESSES
    // The terminal's side starts the program itself, which a host that
    // can't start processes (qemu-user) does not allow.
    GTEST_SKIP() << "this host can't start a program on a pseudo-terminal";
#endif
    for (const auto& program : programs()) {
        for (const auto& row : rows()) {
            SCOPED_TRACE(program + ": " + row.name);
            testkit::ScratchDir tty, pipe;
            std::filesystem::create_directory(tty / "run");
            for (const auto& [name, bytes] : row.images) {
                tty.write("run/" + name, bytes);
                pipe.write(name, bytes);
            }
            const Ran shown = onTerminal(program, row.args, tty / "run", row.columns);
            const auto piped = testkit::run(program, row.args, {pipe.path()});
            EXPECT_EQ(shown.err, row.err);
            EXPECT_EQ(shown.status, piped.status);
            EXPECT_EQ(shown.out, piped.out);
            // In a pipe: the messages alone.
            const bool warns = row.images.back().first == "s.d88";
            EXPECT_EQ(piped.err, warns ? kWarning + kNothing : "");
        }
    }
}

// Several at once: the same report, and a line that begins with no image
// done and ends cleared.
TEST(MsxripProgress, SeveralAtOnce) {
#ifndef MSXRIP_PROCESSES
    GTEST_SKIP() << "this host can't start a program on a pseudo-terminal";
#endif
    testkit::ScratchDir tty, pipe;
    const std::vector<std::string> args{"-j", "3", "a.d88", "b.d88", "c.d88", "d.d88"};
    std::filesystem::create_directory(tty / "run");
    for (const char* name : {"a.d88", "b.d88", "c.d88", "d.d88"}) {
        tty.write(std::string("run/") + name, gameImage());
        pipe.write(name, gameImage());
    }
    const Ran shown = onTerminal(programs().front(), args, tty / "run", 80);
    const auto piped = testkit::run(programs().front(), args, {pipe.path()});
    EXPECT_EQ(shown.out, piped.out);
    EXPECT_EQ(piped.err, "");
    const std::string first = "msxrip: 0 of 4 images done; now a.d88";
    EXPECT_EQ(shown.err.substr(0, first.size()), first);
    ASSERT_GE(shown.err.size(), 2u);
    EXPECT_EQ(shown.err.back(), '\r');
    EXPECT_EQ(shown.err.find('\n'), std::string::npos);
}

}  // namespace
