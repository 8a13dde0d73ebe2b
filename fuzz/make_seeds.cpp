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

// Packed streams: the worked examples of the format, and a few cut short.
void decoderSeeds(const fs::path& dir) {
    const std::vector<Bytes> streams = {
        {0x41, 0x41, 0x05, 0x42}, {0x07, 0x07, 0x02, 0x08}, {0x01, 0x02, 0x02, 0x03, 0x04, 0x05},
        {0x02, 0x02, 0x03, 0x02, 0x02, 0x02, 0x09}, {0x10, 0x20, 0x30}, {0x55},
        {0x00, 0x00, 0xFF, 0x00, 0x00, 0x2D, 0x09}, {0x00, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x01, 0x01},
        {0x0A, 0x0D, 0x0A, 0x0A, 0x03, 0x00}, {0x33, 0x33}, {0x33, 0x33, 0x07},
    };
    int n = 0;
    for (const auto& s : streams) put(dir, "stream" + std::to_string(n++), s);
}

// Archives: an index of 17 start fields and sections behind it.
Bytes archive(const std::vector<Bytes>& sections) {
    Bytes a(85, 0);
    std::size_t at = a.size();
    for (std::size_t k = 0; k <= 16; ++k) {
        a[5 * k + 1] = static_cast<std::uint8_t>(at & 0xFF);
        a[5 * k + 2] = static_cast<std::uint8_t>(at >> 8);
        if (k < 16) at += sections[k].size();
    }
    for (const auto& s : sections) a.insert(a.end(), s.begin(), s.end());
    return a;
}

void dividerSeeds(const fs::path& dir) {
    std::vector<Bytes> sections(16);
    for (std::size_t k = 0; k < 16; ++k) sections[k] = Bytes(k * 3, static_cast<std::uint8_t>(k));
    sections[14] = {0x41, 0x41, 0x05, 0x42, 0x00, 0x00, 0x09, 0x43};
    put(dir, "archive", archive(sections));
    put(dir, "short", Bytes{0x00, 0x55, 0x00});
    Bytes below = archive(sections);
    below[5 * 3 + 1] = 0xFF;  // section 2 ends below its start, section 3 starts past the end
    put(dir, "below", below);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 1;
    }
    const fs::path root = argv[1];
    cutterSeeds(root / "fuzz_cutters");
    decoderSeeds(root / "fuzz_decoder");
    dividerSeeds(root / "fuzz_divider");
    return 0;
}
