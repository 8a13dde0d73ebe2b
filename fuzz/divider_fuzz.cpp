// The whole divider on an arbitrary BGMSE.DB2, in a scratch directory,
// under a file-size limit (SIGXFSZ ignored) so that a section 14 that would
// decode to 1.43 GB ends in a failed write. Checks: the archive always
// opens, only the sixteen section files (and the archive) are ever created,
// and nothing appears outside the scratch directory. The limit holds for the
// whole process, so give libFuzzer's log a pipe or a terminal, not a file
// (smoke.sh pipes it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "divider.hpp"
#include "fuzz_support.hpp"

namespace fs = std::filesystem;

namespace {

const std::set<std::string>& allowed() {
    static const std::set<std::string> names = [] {
        std::set<std::string> n{"BGMSE.DB2"};
        for (int k = 0; k < 16; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, k == 14 ? "BGMSE_%02d.BIN" : "BGMSE_%02d.BGM", k);
            n.insert(name);
        }
        return n;
    }();
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzkit::enterScratch();
    fuzzkit::limitFileSize(4ul << 20);  // 4 MiB: every copied section fits, long decodes do not
    fuzzkit::clearScratch();
    std::FILE* f = std::fopen("BGMSE.DB2", "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();

    if (divider::divideArchive() == divider::Outcome::cannotOpen) std::abort();
    for (const auto& e : fs::directory_iterator(fs::current_path())) {
        if (!allowed().count(e.path().filename().string())) std::abort();
    }
    fuzzkit::clearScratch();
    fuzzkit::checkNothingOutside();
    return 0;
}
