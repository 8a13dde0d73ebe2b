// msxrip's command line: what it asks for, read by one table of options.
//
//   msxrip [-o OUT] [-j N] [--force] [--no-size-check] [IMAGE...]
//
// Options and images come in any order; "--" ends the options and a lone
// "-" is an image. An option with a value takes it from the rest of its
// word or from the next one: -o OUT, -oOUT, --output OUT, --output=OUT.
// Short options bundle (-ho); a long option is matched whole, never by an
// abbreviation. The last -o (and the last -j) wins.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace msxrip {

struct Options {
    bool help = false;
    bool version = false;
    bool force = false;
    bool sizeCheck = true;  // --no-size-check lifts the bound on what an image claims
    std::optional<std::string> out;  // a trailing separator dropped ("Q/" is Q)
    // -j N, --jobs=N: how many images run at once; 0 when not given (as
    // many as the host has processors).
    unsigned jobs = 0;
    std::vector<std::string> images;
};

// Why a command line is refused; `what` is the option, word or letter the
// message names.
enum class OptionFault {
    emptyImage,      // an image name that is empty
    missingValue,    // a long option's value missing at the end: what = "--output"
    unwantedValue,   // a value given to a flag: what = "--force"
    unrecognized,    // an unknown long option: what = the whole word
    missingLetterValue,  // a short option's value missing at the end: what = "o"
    invalidLetter,   // an unknown short option: what = "x"
    emptyOut,        // -o with an empty folder name
    badJobs,         // -j with what is not a count from 1 to kMaxJobs: what = the value
};

// The most images -j runs at once.
constexpr unsigned kMaxJobs = 1024;

struct OptionError {
    OptionFault fault;
    std::string what;
};

struct ParsedOptions {
    Options options;                   // meaningful when there is no error
    std::optional<OptionError> error;  // the first fault, in the order read
};

// Reads the words after the program's name.
ParsedOptions parseOptions(const std::vector<std::string>& args);

// The words after the program's name, as parseOptions takes them.
std::vector<std::string> argumentsOf(int argc, char** argv);

}  // namespace msxrip
