// ASCII letter case, the one way this project folds it: only A-Z and a-z are
// letters, whatever the locale; every other byte stands for itself.
#pragma once

#include <cstddef>

namespace common {

constexpr bool isAsciiLetter(char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

constexpr unsigned char asciiUpper(char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// The first `count` bytes of a and b are the same, ASCII letter case aside.
// Both must hold at least `count` bytes.
constexpr bool sameIgnoringCase(const char* a, const char* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    }
    return true;
}

}  // namespace common
