#include "testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "inputs.hpp"

#ifdef _WIN32
#include "common/windows.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace testkit {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> splitWords(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text ? text : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// File names as the programs see them. On Windows every program's narrow
// names are UTF-8 (its manifest makes that its ANSI code page), while
// libstdc++'s std::filesystem reads a narrow string one byte to a
// character: names are converted here as UTF-8, explicitly, so that the
// cases hand the programs real Unicode whatever this test binary's own
// code page is, and a program that read its names in another code page
// would fail them.
#ifdef _WIN32
std::wstring wideOf(const std::string& name) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
    return wide;
}

fs::path hostFsPath(const std::string& name) { return fs::path(wideOf(name)); }

std::string hostName(const fs::path& path) {
    const std::wstring wide = path.generic_wstring();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), name.data(), n, nullptr, nullptr);
    return name;
}
#else
fs::path hostFsPath(const std::string& name) { return fs::path(name); }
std::string hostName(const fs::path& path) { return path.generic_string(); }
#endif

// Every scratch directory's name begins so.
const std::string kScratchPrefix = "msxrip-test-";

}  // namespace

std::vector<std::string> emulator() { return splitWords(std::getenv("MSXRIP_EMULATOR")); }

std::string normalise(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

namespace {

// A name of Options relative to its cwd.
std::string inCwd(const Options& options, const std::string& name) {
    return options.cwd.empty() ? name : options.cwd + "/" + name;
}

// The links, hard links and FIFOs the options ask for, made; the FIFOs'
// paths, to be watched.
std::vector<std::string> layOut(const Options& options) {
    for (const auto& [name, target] : options.links) fs::create_symlink(target, hostFsPath(inCwd(options, name)));
    for (const auto& [name, existing] : options.hardLinks) {
        fs::create_hard_link(hostFsPath(inCwd(options, existing)), hostFsPath(inCwd(options, name)));
    }
    std::vector<std::string> fifos;
    for (const auto& name : options.fifos) {
#ifdef _WIN32
        throw std::runtime_error("a FIFO needs a POSIX host: " + name);
#else
        const std::string path = hostFsPath(inCwd(options, name)).string();
        if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed: " + name);
        fifos.push_back(path);
#endif
    }
    return fifos;
}

std::string stdoutOf(const Options& options, const ScratchDir& capture) {
    if (options.stdoutFull) return "/dev/full";
    return options.stdoutPath.empty() ? capture / "stdout" : options.stdoutPath;
}

bool capturesStdout(const Options& options) {
    return options.stdoutPath.empty() && !options.stdoutFull && !options.stdoutClosedPipe;
}

}  // namespace

#ifndef _WIN32

RunResult run(const std::string& program, const std::vector<std::string>& args, const Options& options) {
    ScratchDir capture;
    const std::string outPath = stdoutOf(options, capture);
    const std::string errPath = capture / "stderr";
    const std::vector<std::string> fifos = layOut(options);

    std::vector<std::string> words = options.hostProgram ? std::vector<std::string>{} : emulator();
    // An emulated child cannot limit its address space itself: qemu-user
    // swallows RLIMIT_AS, which would bind qemu rather than the program. A
    // host shell sets the limit and then starts the emulator under it. The
    // emulator's own mappings (translation buffer, libraries, the guest's
    // stack) count against it too and vary from run to run: qemu-s390x did
    // not start one time in five under 256 MiB, never under 320 MiB. So the
    // emulated program gets kEmulatorHeadroom on top.
    constexpr long long kEmulatorHeadroom = 256LL << 20;
    const bool limitByShell = !words.empty() && options.addressSpaceLimit >= 0;
    if (limitByShell) {
        const long long kib = (options.addressSpaceLimit + kEmulatorHeadroom) / 1024;
        words.insert(words.begin(), {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$@\"", "sh"});
    }
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // A pipe whose reading end is closed before the program starts: every
    // write to it fails, however early, with no race against a reader.
    int closedPipe[2] = {-1, -1};
    if (options.stdoutClosedPipe) {
        if (pipe(closedPipe) != 0) throw std::runtime_error("pipe failed");
        close(closedPipe[0]);
    }

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Child: only async-signal-safe calls from here to exec.
        const int in = open("/dev/null", O_RDONLY);
        const int out = options.stdoutClosedPipe ? closedPipe[1]
                                                 : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(120);
        dup2(in, 0);
        dup2(out, 1);
        dup2(options.stderrIntoStdout ? out : err, 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(121);
        if (options.fileSizeLimit >= 0) {
            rlimit lim{};
            lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(122);
        }
        if (options.addressSpaceLimit >= 0 && !limitByShell) {
            rlimit lim{};
            lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(options.addressSpaceLimit);
            if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(123);
        }
        signal(SIGXFSZ, options.ignoreSigxfsz ? SIG_IGN : SIG_DFL);
        signal(SIGPIPE, SIG_DFL);  // as a shell leaves it
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (options.stdoutClosedPipe) close(closedPipe[1]);
    RunResult result;
    int wstatus = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &wstatus, fifos.empty() ? 0 : WNOHANG);
        if (done == pid) break;
        if (done < 0) {
            if (errno != EINTR) throw std::runtime_error("waitpid failed");
            continue;
        }
        // A FIFO can be opened for writing without waiting only while a
        // reader holds it open: the program has opened it and waits in the
        // open for a writer. It gets one, and then the end of the data.
        for (const auto& fifo : fifos) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) continue;
            close(fd);
            if (std::find(result.fifosOpened.begin(), result.fifosOpened.end(), fifo) == result.fifosOpened.end()) {
                result.fifosOpened.push_back(fifo);
            }
        }
        const timespec pause{0, 1000000};  // 1 ms
        nanosleep(&pause, nullptr);
    }
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
        result.status = 128 + result.signal;
    }
    if (capturesStdout(options)) result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

#else  // _WIN32

namespace {

// A path as the Windows host reads it, with backslashes. Program paths are
// fixed at build time, and a build under wine sees the Unix root, where
// such a path begins, as drive Z:.
std::string windowsPath(const std::string& path) {
    std::string p = path;
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
    return p;
}

// One argument quoted for the command line so that the started program's C
// runtime splits it back out unchanged: backslashes are literal except in
// front of a double quote, where they are doubled and the quote escaped.
std::string quoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, '\\');  // before the closing quote
    q += '"';
    return q;
}

HANDLE openInheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    return CreateFileW(wideOf(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args, const Options& options) {
    if (options.fileSizeLimit >= 0 || options.addressSpaceLimit >= 0 || options.stdoutClosedPipe ||
        options.stdoutFull || !options.fifos.empty()) {
        throw std::runtime_error("resource limits, a full disk, FIFOs and a closed pipe need a POSIX host");
    }
    ScratchDir capture;
    const std::string outPath = stdoutOf(options, capture);
    const std::string errPath = capture / "stderr";
    layOut(options);

    // The program is found by its host path, but its argv[0] is the path as
    // given, as on POSIX hosts.
    std::vector<std::string> words = options.hostProgram ? std::vector<std::string>{} : emulator();
    const std::string application = words.empty() ? windowsPath(program) : std::string();
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + quoteArgument(w);
    const std::wstring wideLine = wideOf(line);
    std::vector<wchar_t> mutableLine(wideLine.begin(), wideLine.end());
    mutableLine.push_back(L'\0');

    const HANDLE in = openInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = openInheritable(windowsPath(outPath), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = openInheritable(windowsPath(errPath), GENERIC_WRITE, CREATE_ALWAYS);
    auto closeAll = [&] {
        for (HANDLE h : {in, out, err}) {
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
    };
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        closeAll();
        throw std::runtime_error("cannot open the standard streams for " + program);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = options.stderrIntoStdout ? out : err;
    PROCESS_INFORMATION process{};
    const std::wstring cwd = wideOf(windowsPath(options.cwd));
    const std::wstring wideApplication = wideOf(application);

    std::fflush(nullptr);
    const BOOL started =
        CreateProcessW(application.empty() ? nullptr : wideApplication.c_str(), mutableLine.data(), nullptr, nullptr,
                       TRUE, 0, nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
    closeAll();  // the child holds its own copies
    RunResult result;
    if (!started) {
        result.status = 127;  // as a POSIX shell reports a program it cannot start
        return result;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!known) throw std::runtime_error("no exit code from " + line);

    // The low byte, as a POSIX shell would see it: return -2 gives 254. A
    // crash ends with its exception code (0xC0000005 and the like), which
    // no program of the toolkit returns.
    result.status = static_cast<int>(code & 0xFF);
    if (capturesStdout(options)) result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

#endif

ScratchDir::ScratchDir() {
    static std::atomic<unsigned> serial{0};
    static const unsigned salt = std::random_device{}();
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::ostringstream name;
        name << kScratchPrefix << std::hex << salt << "-" << serial++;
        fs::path candidate = base / name.str();
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

InFolder::InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
InFolder::~InFolder() { fs::current_path(before_); }

void ScratchDir::write(const std::string& name, const Bytes& bytes) const {
    writeFile(*this / name, bytes);
}

void ScratchDir::write(const std::string& name, const std::string& text) const {
    writeFile(*this / name, bytesOf(text));
}

Bytes ScratchDir::read(const std::string& name) const { return readFile(*this / name); }

bool ScratchDir::exists(const std::string& name) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(hostFsPath(*this / name), ec));
}

std::map<std::string, Bytes> ScratchDir::files() const {
    std::map<std::string, Bytes> all;
    const fs::path root = hostFsPath(path_);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + hostName(entry.path()));
        all[hostName(fs::relative(entry.path(), root))] =
            Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(hostFsPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    if (!inputs::writeFile(path, bytes)) throw std::runtime_error("cannot write " + path);
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string describe(const Bytes& bytes) {
    std::ostringstream s;
    if (bytes.size() <= 64) {
        static const char digits[] = "0123456789abcdef";
        s << "[";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            s << (i ? " " : "") << digits[bytes[i] >> 4] << digits[bytes[i] & 15];
        }
        s << "]";
        return s.str();
    }
    std::uint32_t sum = 2166136261u;  // FNV-1a
    for (auto b : bytes) sum = (sum ^ b) * 16777619u;
    s << bytes.size() << " bytes, fnv1a " << std::hex << sum;
    return s.str();
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t count) {
    if (from > b.size() || count > b.size() - from) throw std::out_of_range("slice past the end");
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

Bytes head(const Bytes& b, std::size_t count) { return slice(b, 0, count); }

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes zeros(std::size_t length) { return Bytes(length, 0); }

Bytes pattern(std::size_t length, unsigned serial) {
    // Odd bytes only: never zero, and never a tag or a marker (each of
    // them holds an even byte), so that no fixture starts a chunk by chance.
    Bytes b = inputs::Pattern(serial).take(length);
    for (auto& x : b) x |= 1;
    return b;
}

Bytes block(const std::string& start, unsigned serial) {
    Bytes b = pattern(512, serial);
    const std::string s = start.empty() ? "--" : start;
    for (std::size_t i = 0; i < s.size() && i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(s[i]);
    return b;
}

Bytes blocks(const std::vector<std::string>& starts) {
    Bytes all;
    unsigned serial = 0;
    for (const auto& s : starts) {
        const Bytes b = block(s, serial++);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

void expectFiles(const ScratchDir& dir, const Files& want) {
    const Files got = dir.files();
    std::vector<std::string> gotNames, wantNames;
    for (const auto& f : got) gotNames.push_back(f.first);
    for (const auto& f : want) wantNames.push_back(f.first);
    EXPECT_EQ(gotNames, wantNames);
    for (const auto& [name, bytes] : want) {
        const auto it = got.find(name);
        if (it == got.end()) continue;
        EXPECT_EQ(describe(it->second), describe(bytes)) << name;
    }
}

namespace {

// A case's name as ScratchDir::files gives it: below run/, or beside it.
std::string inScratch(const std::string& name) { return name.rfind("../", 0) == 0 ? name.substr(3) : "run/" + name; }

}  // namespace

void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    if (!c.options.cwd.empty()) {
        ADD_FAILURE() << "a case runs in its own run/ folder, not in " << c.options.cwd;
        return;
    }
    ScratchDir dir;
    fs::create_directory(hostFsPath(dir / "run"));
    for (const auto& d : c.dirs) fs::create_directories(hostFsPath(dir / inScratch(d)));
    for (const auto& [name, bytes] : c.before) {
        fs::create_directories(hostFsPath(dir / inScratch(name)).parent_path());
        dir.write(inScratch(name), bytes);
    }
    Options options = c.options;
    options.cwd = dir / "run";
    const RunResult r = run(c.program, c.args, options);
    EXPECT_EQ(normalise(r.out), c.out);
    EXPECT_EQ(normalise(r.err), c.err);
    EXPECT_EQ(r.status, c.status);
    for (const auto& fifo : r.fifosOpened) ADD_FAILURE() << "the program opened the FIFO " << fifo;
    Files want;
    for (const auto& [name, bytes] : c.before) want[inScratch(name)] = bytes;
    for (const auto& [name, bytes] : c.made) want[inScratch(name)] = bytes;
    expectFiles(dir, want);
}

void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) runCase(c);
}

}  // namespace testkit
