// The end-to-end tests' one check of a directory's whole contents.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testkit.hpp"

namespace testkit {

// Compares every file in the directory (names as ScratchDir::files gives
// them) with the expected set, byte for byte: a missing file, an extra file
// and a wrong byte all fail.
inline void expectFiles(const ScratchDir& dir, const std::map<std::string, Bytes>& want) {
    const auto got = dir.files();
    std::vector<std::string> gotNames, wantNames;
    for (const auto& f : got) gotNames.push_back(f.first);
    for (const auto& f : want) wantNames.push_back(f.first);
    EXPECT_EQ(gotNames, wantNames);
    for (const auto& [name, bytes] : want) {
        auto it = got.find(name);
        if (it == got.end()) continue;
        EXPECT_EQ(describe(it->second), describe(bytes)) << name;
    }
}

}  // namespace testkit
