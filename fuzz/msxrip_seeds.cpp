#include "msxrip_seeds.hpp"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "d88build.hpp"
#include "manifest.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace msxripseeds {

namespace {

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string sha(char c) { return std::string(64, c); }

// An earlier run's manifest: a file, its chunk folder, the archive's section.
msxrip::Manifest runManifest() {
    msxrip::Manifest m;
    m.version = "0.1.0";
    m.image = {"games/Disk1.d88", 737280, sha('e'), "d88"};
    m.outputs = {{"extracted/T.BIN", 1536, sha('a'), "d88extract", "games/Disk1.d88"},
                 {"cut/T.BIN/00.BGM", 1008, sha('b'), "tunerip", "extracted/T.BIN"},
                 {"bgmse/BGMSE_00.BGM", 11, sha('c'), "bgmsediv", "bgmse/BGMSE.DB2"},
                 {std::string("extracted/\x82\xa0.BIN"), 512, sha('d'), "d88extract", "games/Disk1.d88"}};
    m.runs = {{"d88extract", "extracted", {"../Disk1.d88"}, 0, {}}};
    return m;
}

// Sweep seeds: a control byte, the manifest's text, a zero byte, records.
std::string sweepSeed(std::uint8_t control, const std::string& text, const std::string& records) {
    return std::string(1, static_cast<char>(control)) + text + std::string(1, '\0') + records;
}

// manifest.json without its spaces and line breaks: the same to the
// reader in a third of the bytes, which the fuzzer reads several times
// a run.
std::string compact(const std::string& text) {
    return nlohmann::json::parse(text).dump();
}

void sweepSeeds(const fs::path& dir) {
    const std::string run = compact(msxrip::manifestText(runManifest()));
    // Records naming each listed output (op 0, then which), digests matching.
    const std::string all = "\x00\x00\x00\x01\x00\x02\x00\x03"s;
    put(dir, "earlier-run", sweepSeed(0x13, run, all));
    // Output 1 of another size, output 2 unreadable.
    put(dir, "changed", sweepSeed(0x13, run, "\x00\x00\x04\x01\x0c\x02"s));
    // A file of the user's at the top (op 1, length 8, name, size, digest).
    put(dir, "foreign-file", sweepSeed(0x13, run, all + "\x01\x08notes.md\x05\x06"s));
    // A link where a folder of the run's was (op 3 with type other), listed
    // before the outputs that would have made it a folder.
    put(dir, "link-in-cut", sweepSeed(0x13, run, "\x43\x05T.BIN\x00\x00"s + all));
    put(dir, "damaged", sweepSeed(0x13, run.substr(0, run.size() / 2), all));
    put(dir, "another-format", sweepSeed(0x01, "{\"format\": \"other\", \"outputs\": []}", ""));
    put(dir, "unreadable", sweepSeed(0x17, run, all));
    put(dir, "no-manifest", sweepSeed(0x10, "", "\x02\x05" "A.BIN\x01\x02"s));
    // Written here: new names the manifest lists (bit 4), one only it
    // lists (bit 7), then a listed one named again with another SHA-256.
    put(dir, "written", sweepSeed(0x1B, "0.1.0",
                                  "\x12\x05" "A.BIN\x03\x04\x13\x08" "B.BIN/00\x05\x06"
                                  "\x80\x06../..x\x07\x08\x08\x01"s));
}

// Manifest seeds: a control byte, then a manifest's text (bit 0 clear) or
// outputs to write (bit 0 set: length, path, size, shift, digest byte).
void manifestSeeds(const fs::path& dir) {
    put(dir, "earlier-run", "\x00"s + msxrip::manifestText(runManifest()));
    put(dir, "earlier-run-compact", "\x00"s + compact(msxrip::manifestText(runManifest())));
    put(dir, "compact", "\x00"s + "{\"format\":\"msxrip manifest 1\",\"outputs\":[{\"path\":\"extracted/A\",\"size\":3,"
                                 "\"sha256\":\"ab\"},{\"path\":\"x\",\"path_hex\":\"2e2e2f82a0\",\"size\":0,\"sha256\":\"\"}]}");
    put(dir, "no-outputs", "\x00{\"format\":\"msxrip manifest 1\",\"outputs\":[]}"s);
    put(dir, "negative-size", "\x00{\"format\":\"msxrip manifest 1\",\"outputs\":[{\"path\":\"a\",\"size\":-1,\"sha256\":\"\"}]}"s);
    put(dir, "odd-hex", "\x00{\"format\":\"msxrip manifest 1\",\"outputs\":[{\"path_hex\":\"2\",\"size\":1,\"sha256\":\"\"}]}"s);
    put(dir, "deep", "\x00"s + std::string(200, '[') + std::string(200, ']'));
    // Read by the reference reader as well (its bytes' sum a multiple of
    // 16): texts where the two could part, a key given twice (the later
    // value stands), escapes, a byte order mark, numbers past 64 bits and
    // past every double, a zero byte ending the text.
    const auto both = [&](const std::string& name, const std::string& text) {
        std::string input = "\x00"s + text;
        unsigned sum = 0;
        for (const char c : input) sum += static_cast<unsigned char>(c);
        for (; sum % 16 != 0; sum += '\t') input += '\t';  // white space after the value
        put(dir, name, input);
    };
    both("both-earlier-run", compact(msxrip::manifestText(runManifest())));
    both("both-twice", "{\"format\":\"x\",\"format\":\"msxrip manifest 1\",\"outputs\":[1],\"outputs\":"
                       "[{\"path\":\"a\",\"path\":\"b\",\"size\":\"1\",\"size\":2,\"sha256\":\"\"}],"
                       "\"version\":\"1\",\"image\":{\"sha256\":\"e\"},\"image\":{\"sha256\":\"f\"}}");
    both("both-escapes", "\xef\xbb\xbf{\"form\\u0061t\":\"msxrip manifest 1\",\"outputs\":[{\"path\":"
                         "\"\\ud83d\\ude00\\u0000\\n\xc3\xa9\",\"size\":0,\"sha256\":\"\"}]}");
    both("both-numbers", "{\"format\":\"msxrip manifest 1\",\"outputs\":[{\"path\":\"a\",\"size\":"
                         "18446744073709551616,\"sha256\":\"\"}],\"n\":[-0,1.5e308,-9223372036854775809,1e400]}");
    both("both-zero-ends", "{\"format\":\"msxrip manifest 1\",\"outputs\":[]} \0{"s);
    // Written: a plain name, a Shift JIS one, one with a surrogate's bytes.
    put(dir, "written", "\x07\x0b" "extracted/A\x03\x00\x01\x04\x82\xa0.B\xff\x3f\x02\x03\xed\xa0\x80\x01\x00\x03"s);
}

std::string words(const std::vector<std::string>& args) {
    std::string s;
    for (std::size_t k = 0; k < args.size(); ++k) s += (k ? std::string(1, '\0') : std::string()) + args[k];
    return s;
}

void optionSeeds(const fs::path& dir) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> lines = {
        {"images", {"Disk1.d88", "Disk2.d88"}},
        {"out-short", {"-o", "OUT", "--force", "a.d88"}},
        {"out-joined", {"-oOUT/", "a.d88"}},
        {"out-long", {"--output=Q/", "--output", "R", "a.d88"}},
        {"bundle", {"-ho", "x", "-"}},
        {"end-of-options", {"--force", "--", "-o", "--help", "-"}},
        {"out-takes-dashes", {"-o", "--", "b.d88"}},
        {"version", {"--version"}},
        {"missing-value", {"a.d88", "--output"}},
        {"unknown", {"--forc", "-x"}},
        {"flag-with-value", {"--force=yes"}},
        {"empty-image", {"a.d88", ""}},
        {"empty-out", {"--output="}},
    };
    for (const auto& [name, args] : lines) put(dir, name, words(args));
}

// Inputs seeds: a control byte (bit 0: an 8-byte size follows), the bytes.
std::string sized(std::uint64_t size, const std::string& bytes) {
    std::string s(1, '\1');
    for (int k = 0; k < 8; ++k) s += static_cast<char>(static_cast<std::uint8_t>(size >> (8 * k)));
    return s + bytes;
}

void inputSeeds(const fs::path& dir) {
    const std::vector<std::uint8_t> d88 = d88build::build({d88build::GameDisk().disk()});
    const std::string d88Head(d88.begin(), d88.begin() + 64);
    const std::vector<std::uint8_t> raw = d88build::GameDisk().raw();
    const std::string rawHead(raw.begin(), raw.begin() + 64);
    put(dir, "d88-head", sized(d88.size(), d88Head));
    put(dir, "dump-head", sized(raw.size(), rawHead));
    put(dir, "sectors", std::string(1, '\0') + std::string(1024, '\xe5'));
    put(dir, "zip", std::string("\0PK\x03\x04", 5) + std::string(40, 'z'));
    put(dir, "gzip", std::string("\0\x1f\x8b", 3));
    put(dir, "seven-zip", sized(1 << 20, "7z\xbc\xaf\x27\x1c"));
    put(dir, "rar", std::string("\0Rar!\x1a\x07\x01", 8));
    put(dir, "lha", sized(737280, "\x24\x9b-lh5-"));
    put(dir, "text", std::string(1, '\0') + "not a disk image at all\n");
    put(dir, "empty", std::string(1, '\0'));
    put(dir, "huge-sectors", sized(std::uint64_t{1} << 40, d88Head));
}

// Contents seeds: whole images, each under 64 KiB. A game disk of two
// cylinders (19,696 bytes) claims far less than the bound (67,424,000
// bytes: 64 MiB and 16 times its size); with three more entries of the
// largest a directory can state from sector 18 (65,518 sectors, past the
// disk, which d88extract still writes) it claims 100,637,184, past it; with
// two, 67,091,968, under it.
void contentsSeeds(const fs::path& dir) {
    auto image = [](int largest) {
        d88build::GameDisk game(2);
        game.addFile(1, "MUSIC", "DAT", 18, d88build::Bytes(1536, 0x11));
        for (int k = 0; k < largest; ++k) {
            game.setEntry(2 + k, d88build::directoryEntry("HUGE" + std::to_string(k), "DAT", 18, 65535));
        }
        const std::vector<std::uint8_t> bytes = d88build::build({game.disk()});
        return std::string(bytes.begin(), bytes.end());
    };
    put(dir, "game", image(0));
    put(dir, "under-the-bound", image(2));
    put(dir, "over-the-bound", image(3));
    const std::vector<std::uint8_t> empty = d88build::build({d88build::GameDisk(2).disk()});
    put(dir, "empty-game-disk", std::string(empty.begin(), empty.end()));
    put(dir, "no-disk", std::string(0x2B0, '\0'));
}

}  // namespace

void write(const fs::path& root) {
    manifestSeeds(root / "fuzz_msxrip_manifest");
    sweepSeeds(root / "fuzz_msxrip_sweep");
    optionSeeds(root / "fuzz_msxrip_options");
    inputSeeds(root / "fuzz_msxrip_inputs");
    contentsSeeds(root / "fuzz_msxrip_contents");
}

}  // namespace msxripseeds
