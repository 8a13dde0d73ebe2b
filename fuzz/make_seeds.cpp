// Writes seed corpora for every fuzz target: make_seeds DIR writes
// DIR/<target>/<seed> files, small inputs shaped like the real data.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes block(const std::string& head, std::uint8_t fill) {
    Bytes b(512, fill);
    for (std::size_t i = 0; i < head.size(); ++i) b[i] = static_cast<std::uint8_t>(head[i]);
    return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Cutter seeds: a prefix length byte, the prefix, the data.
Bytes cutterSeed(const std::string& prefix, const Bytes& data) {
    Bytes s{static_cast<std::uint8_t>(prefix.size())};
    s.insert(s.end(), prefix.begin(), prefix.end());
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

void cutterSeeds(const fs::path& dir) {
    const std::string m0c("\x0c\x00", 2), mfe("\xfe\x00", 2);
    put(dir, "tune", cutterSeed("p", join({block("BGM\x01\xa2\x01", 1), block("", 2), block("ons", 3), block("bgm", 4)})));
    put(dir, "tune-partial", cutterSeed("", join({block("ONS", 5), Bytes{'B', 'G', 'M', 0, 9}})));
    put(dir, "mark", cutterSeed("m", join({block(m0c, 6), block("AB", 7), block(mfe, 8)})));
    put(dir, "mark-partial", cutterSeed("x", join({block(mfe, 9), Bytes{0xfe, 0x00, 1}})));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 1;
    }
    const fs::path root = argv[1];
    cutterSeeds(root / "fuzz_cutters");
    return 0;
}
