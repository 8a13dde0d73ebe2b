/*
 * Detects a console that msxrip has to itself, asks there, and turns the typed line into yes or
 * no.
 */
#include "console.hpp"

#ifdef _WIN32

#include "common/windows.hpp"
#include "say.hpp"

namespace msxrip {

bool aloneOnConsole(void* input) {
    DWORD processes[2];
    // The call returns the full count even when the array is too small, and 0 when it fails.
    if (GetConsoleProcessList(processes, 2) != 1) return false;
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, which rules out redirected input.
    return input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(static_cast<HANDLE>(input), &mode);
}

bool aloneOnConsole() { return aloneOnConsole(GetStdHandle(STD_INPUT_HANDLE)); }

Asker::Answer answerOf(const std::string& line) {
    std::string word;
    for (char c : line) {
        // Blanks go wherever they stand, so an empty line is a no.
        if (c == ' ' || c == '\t' || c == '\r') continue;
        word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return word == "y" || word == "yes" ? Asker::Answer::yes : Asker::Answer::no;
}

Asker::Answer ConsoleAsker::replaceEarlierRun(const std::string& folder) {
    say::askReplace(folder);
    std::string line;
    // An int keeps EOF apart from a 0xFF byte.
    for (int c = std::getc(input_); c != '\n' && c != EOF; c = std::getc(input_)) line += static_cast<char>(c);
    return answerOf(line);
}

}  // namespace msxrip

#endif
