// bgmsediv run as a program in a scratch directory: stdout, stderr, exit
// status and every byte of every file it leaves.
#include <gtest/gtest.h>

#include "archive_cases.hpp"

namespace {

using namespace archcase;

std::string line(int k, const std::string& rest) { return sectionName(k) + " " + rest + "\n"; }

// What sixteen empty sections, all with the same bounds, print.
std::string emptyDivision(const std::string& bounds) {
    std::string out = kBanner + "\n";
    for (int k = 0; k < 16; ++k) {
        out += line(k, bounds + " (0)");
        if (k == 14) out += "BGMSE_14.BIN Decode (0 -> 0)\n";
    }
    return out + "complete.\n";
}

TEST(BgmsedivEndToEnd, Table) {
    const Bytes complete = completeArchive();
    const Files withArchive = {{"BGMSE.DB2", complete}};
    const Files divided = completeOutputs();

    // Every start field 0x55: sixteen empty sections.
    Files emptyFiles;
    for (int k = 0; k < 16; ++k) emptyFiles[sectionName(k)] = {};
    Starts same55{};
    same55.fill(0x55);

    // Twelve bytes: only the start fields of entries 0, 1 and half of 2 are
    // there; the missing high byte of entry 2 and everything after read 0.
    const Bytes shortIndex = {0xE1, 0x00, 0x00, 0xE2, 0xE3, 0xE4, 0x09, 0x00, 0xE5, 0xE6, 0xE7, 0x0C};
    std::string shortIndexOut = kBanner + "\n" + line(0, "0000-0009 (9)") + line(1, "0009-000C (3)") +
                                line(2, "000C-0000 (4294967284)");
    Files shortIndexFiles = {{"BGMSE_00.BGM", slice(shortIndex, 0, 9)},
                             {"BGMSE_01.BGM", {0xE6, 0xE7, 0x0C}},
                             {"BGMSE_02.BGM", {}}};
    for (int k = 3; k < 16; ++k) {
        shortIndexOut += line(k, "0000-0000 (0)");
        if (k == 14) shortIndexOut += "BGMSE_14.BIN Decode (0 -> 0)\n";
        shortIndexFiles[sectionName(k)] = {};
    }
    shortIndexOut += "complete.\n";

    // Sections that run past the end of a 93-byte archive, or lie beyond
    // it: full size, zeros in place of the missing bytes. Section 14 decodes
    // three zeros: a pair with the count 0 and nothing after.
    Bytes pastEnd(84);
    pastEnd.push_back(0x84);
    for (std::uint8_t b = 0xB0; b < 0xB8; ++b) pastEnd.push_back(b);
    const Starts pastEndStarts = {0x55, 0x65, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x75,
                                  0x75, 0x75, 0x75, 0x75, 0x75, 0x75, 0x78, 0x80};
    pastEnd = withIndex(pastEnd, pastEndStarts);
    std::string pastEndOut = kBanner + "\n" + line(0, "0055-0065 (16)") + line(1, "0065-0075 (16)");
    Files pastEndFiles = {{"BGMSE.DB2", pastEnd}, {"BGMSE_00.BGM", slice(pastEnd, 0x55, 8)},
                          {"BGMSE_01.BGM", Bytes(16, 0)}};
    pastEndFiles["BGMSE_00.BGM"].resize(16, 0);
    for (int k = 2; k < 14; ++k) {
        pastEndOut += line(k, "0075-0075 (0)");
        pastEndFiles[sectionName(k)] = {};
    }
    pastEndOut += line(14, "0075-0078 (3)") + "BGMSE_14.BIN Decode (3 -> 65536)\n" + line(15, "0078-0080 (8)") +
                  "complete.\n";
    pastEndFiles["BGMSE_14.BIN"] = Bytes(65536, 0);
    pastEndFiles["BGMSE_15.BGM"] = Bytes(8, 0);

    // A section that runs past the end after a longer one: its missing
    // bytes are zero, never the longer section's bytes read before it.
    Bytes afterLonger(84);
    afterLonger.push_back(0x84);
    for (std::uint8_t b = 0; b < 35; ++b) afterLonger.push_back(static_cast<std::uint8_t>(0xC0 + b));
    Starts afterLongerStarts{};
    afterLongerStarts.fill(0x80);
    afterLongerStarts[0] = 0x55;
    afterLongerStarts[1] = 0x70;
    afterLonger = withIndex(afterLonger, afterLongerStarts);
    std::string afterLongerOut = kBanner + "\n" + line(0, "0055-0070 (27)") + line(1, "0070-0080 (16)");
    Files afterLongerFiles = {{"BGMSE.DB2", afterLonger},
                              {"BGMSE_00.BGM", slice(afterLonger, 0x55, 27)},
                              {"BGMSE_01.BGM", concat({slice(afterLonger, 0x70, 8), Bytes(8, 0)})}};
    for (int k = 2; k < 16; ++k) {
        afterLongerOut += line(k, "0080-0080 (0)");
        if (k == 14) afterLongerOut += "BGMSE_14.BIN Decode (0 -> 0)\n";
        afterLongerFiles[sectionName(k)] = {};
    }
    afterLongerOut += "complete.\n";

    // Sections 0, 3 and 14 end below their starts: the size modulo 2^32, an
    // empty file, and the division goes on.
    Bytes below(84);
    below.push_back(0x84);
    for (std::uint8_t b = 0xA0; b < 0xA5; ++b) below.push_back(b);
    const Starts belowStarts = {0xFEDC, 0x55, 0x55, 0x5A, 0x57, 0x5A, 0x5A, 0x5A, 0x5A,
                                0x5A,   0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x58, 0x5A};
    below = withIndex(below, belowStarts);
    std::string belowOut = kBanner + "\n" + line(0, "FEDC-0055 (4294902137)") + line(1, "0055-0055 (0)") +
                           line(2, "0055-005A (5)") + line(3, "005A-0057 (4294967293)") + line(4, "0057-005A (3)");
    Files belowFiles = {{"BGMSE.DB2", below},
                        {"BGMSE_00.BGM", {}},
                        {"BGMSE_01.BGM", {}},
                        {"BGMSE_02.BGM", {0xA0, 0xA1, 0xA2, 0xA3, 0xA4}},
                        {"BGMSE_03.BGM", {}},
                        {"BGMSE_04.BGM", {0xA2, 0xA3, 0xA4}},
                        {"BGMSE_14.BIN", {}},
                        {"BGMSE_15.BGM", {0xA3, 0xA4}}};
    for (int k = 5; k < 14; ++k) {
        belowOut += line(k, "005A-005A (0)");
        belowFiles[sectionName(k)] = {};
    }
    belowOut += line(14, "005A-0058 (4294967294)") + "BGMSE_14.BIN Decode (4294967294 -> 0)\n" +
                line(15, "0058-005A (2)") + "complete.\n";

    // Another archive under a name that loses to the one in byte order.
    const Bytes allEmpty = withIndex(Bytes(84), same55);

    runCases({
        {"complete division", BGMSEDIV_PATH, {}, withArchive, kCompleteOut, "", 0, divided},
        {"arguments change nothing", BGMSEDIV_PATH, {"BGMSE.DB2", "-h", "x"}, withArchive, kCompleteOut, "", 0,
         divided},
        {"index bytes 0, 3 and 4, byte 84 and a tail change nothing", BGMSEDIV_PATH, {},
         {{"BGMSE.DB2", completeArchive(0xFF, 0x5A, Bytes(50, 0xC3))}}, kCompleteOut, "", 0, divided},
        {"existing outputs are replaced, not appended to", BGMSEDIV_PATH, {},
         {{"BGMSE.DB2", complete}, {"BGMSE_00.BGM", Bytes(5000, 0x11)}, {"BGMSE_14.BIN", Bytes(70000, 0x22)},
          {"BGMSE_15.BGM", Bytes(3, 0x33)}},
         kCompleteOut, "", 0, divided},
        {"equal start fields: empty files", BGMSEDIV_PATH, {}, {{"BGMSE.DB2", withIndex(complete, same55)}},
         emptyDivision("0055-0055"), "", 0, emptyFiles},
        {"empty archive: every start field reads 0", BGMSEDIV_PATH, {}, {{"BGMSE.DB2", {}}},
         emptyDivision("0000-0000"), "", 0, emptyFiles},
        {"archive shorter than its index", BGMSEDIV_PATH, {}, {{"BGMSE.DB2", shortIndex}}, shortIndexOut, "", 1,
         shortIndexFiles},
        {"sections past the end of the archive are zero-filled", BGMSEDIV_PATH, {}, {{"BGMSE.DB2", pastEnd}},
         pastEndOut, "", 0, pastEndFiles},
        {"a section past the end after a longer one is zero past the end", BGMSEDIV_PATH, {},
         {{"BGMSE.DB2", afterLonger}}, afterLongerOut, "", 0, afterLongerFiles},
        {"sections that end below their starts", BGMSEDIV_PATH, {}, {{"BGMSE.DB2", below}}, belowOut, "", 1,
         belowFiles},
        {"missing archive: nothing created", BGMSEDIV_PATH, {},
         {{"BGMSE.DB", complete}, {"BGMSE.DB2.bak", complete}, {"xbgmse.db2", complete}}, kCantOpen, "", 1, {}},
        {"an archive name that is a directory", BGMSEDIV_PATH, {}, {}, kCantOpen, "", 1, {}, {"BGMSE.DB2"}},
        {"a lower-case archive name", BGMSEDIV_PATH, {}, {{"bgmse.db2", complete}}, kCompleteOut, "", 0, divided},
#if !defined(_WIN32)  // names that differ only in case are one file there
        {"of several case variants the first in byte order", BGMSEDIV_PATH, {},
         {{"bgmse.db2", allEmpty}, {"BGMSE.db2", complete}, {"Bgmse.DB2", allEmpty}}, kCompleteOut, "", 0, divided},
        {"the exact name wins, even as a directory", BGMSEDIV_PATH, {}, {{"bgmse.db2", complete}}, kCantOpen, "", 1,
         {}, {"BGMSE.DB2"}},
#endif
        {"a lower-case directory is no archive", BGMSEDIV_PATH, {}, {}, kCantOpen, "", 1, {}, {"bgmse.db2"}},
        {"a directory where an output goes", BGMSEDIV_PATH, {}, withArchive,
         firstLines(kCompleteOut, 6) + "error: can't write BGMSE_03.BGM\n", "", 1, firstOutputs(3), {"BGMSE_03.BGM"}},
        {"a directory where the decoded output goes", BGMSEDIV_PATH, {}, withArchive,
         firstLines(kCompleteOut, 17) + "error: can't write BGMSE_14.BIN\n", "", 1, firstOutputs(14),
         {"BGMSE_14.BIN"}},
    });

}

}  // namespace
