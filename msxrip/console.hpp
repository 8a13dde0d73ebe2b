// msxrip.exe alone on its console: started from Explorer (an image dropped
// onto it), it has a console of its own, which closes with it. There it
// waits for Enter before it ends, so that the report can be read, and asks
// before it replaces an earlier run, since no --force can be given. Started
// from a console, a script or a test, it shares its console or has none,
// and never waits or asks. Windows only.
#pragma once

#ifdef _WIN32

#include <cstdio>
#include <string>

#include "ask.hpp"

namespace msxrip {

// Whether msxrip is the only process on its console and `input` (a handle)
// is that console's input.
bool aloneOnConsole(void* input);
// The same for msxrip's standard input.
bool aloneOnConsole();

// Asks on stdout and reads the answer, a line, from `input`: "y" or "yes",
// in either case, is yes; anything else, the end of the input included, no.
class ConsoleAsker final : public Asker {
public:
    explicit ConsoleAsker(std::FILE* input) : input_(input) {}
    Answer replaceEarlierRun(const std::string& folder) override;

private:
    std::FILE* input_;
};

// The answer a line gives (without its line end).
Asker::Answer answerOf(const std::string& line);

}  // namespace msxrip

#endif
