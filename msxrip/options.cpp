/*
 * Turns the words of a command line into an Options record or the fault that refuses them. One
 * table pairs each option's letter and long name with a function that stores its value, and the
 * parser looks rows up by either spelling. Words are read left to right in a single pass, which
 * stops at the first fault. The folder name is checked and trimmed only after that pass, once the
 * last -o is known.
 */
#include "options.hpp"

#include <cstddef>
#include <optional>

namespace msxrip {

namespace {

#ifdef _WIN32
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

// One option: its letter (or none), its long name without "--" (or none),
// whether it takes a value, and what it sets. An option whose value must
// be checked (a count, a bound) refuses it through the same error type:
// apply returns the fault, or nothing.
using Applied = std::optional<OptionFault>;
struct OptionRow {
    char letter;
    const char* name;
    bool takesValue;
    Applied (*apply)(Options&, const std::string& value);
};

// A count of jobs: decimal digits alone, 1 to kMaxJobs.
Applied setJobs(Options& o, const std::string& v) {
    // The bound is tested after each digit, so n is at most 1024 before the next multiplication
    // and cannot overflow: "99999" is refused at its fourth digit. Leading zeros pass, so "007"
    // gives 7.
    unsigned n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return OptionFault::badJobs;
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > kMaxJobs) return OptionFault::badJobs;
    }
    // Catches an empty value as well as "0" and "000".
    if (n == 0) return OptionFault::badJobs;
    o.jobs = n;
    return std::nullopt;
}

// In each lambda the comma runs the assignment first, then yields nullopt, meaning not refused.
const OptionRow kOptions[] = {
    {'o', "output", true, [](Options& o, const std::string& v) -> Applied { return o.out = v, std::nullopt; }},
    {'j', "jobs", true, setJobs},
    {'\0', "force", false, [](Options& o, const std::string&) -> Applied { return o.force = true, std::nullopt; }},
    {'\0', "no-size-check", false, [](Options& o, const std::string&) -> Applied { return o.sizeCheck = false, std::nullopt; }},
    {'h', "help", false, [](Options& o, const std::string&) -> Applied { return o.help = true, std::nullopt; }},
    {'\0', "version", false, [](Options& o, const std::string&) -> Applied { return o.version = true, std::nullopt; }},
};

const OptionRow* byLetter(char letter) {
    for (const auto& option : kOptions) {
        // Without the '\0' test, a zero byte inside a word would match the first row that has no
        // letter.
        if (option.letter != '\0' && option.letter == letter) return &option;
    }
    return nullptr;
}

const OptionRow* byName(const std::string& name) {
    for (const auto& option : kOptions) {
        if (option.name && name == option.name) return &option;
    }
    return nullptr;
}

// "Q/" is the folder Q: shown and joined without the separator. A root
// ("/", "C:\") keeps its own.
void dropTrailingSeparators(std::string& out) {
    // "Q//" becomes "Q", and "/" stays because one character is always left. On Windows a
    // separator right after a colon also stays, since "C:" alone means something else than "C:\".
    auto separator = [](char c) { return c == '/' || (kWindowsHost && c == '\\'); };
    while (out.size() > 1 && separator(out.back()) && !(kWindowsHost && out[out.size() - 2] == ':')) out.pop_back();
}

}  // namespace

std::vector<std::string> argumentsOf(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    auto fault = [&](OptionFault f, std::string what) {
        parsed.error = OptionError{f, std::move(what)};
        return parsed;
    };
    // A value the option refuses is named in its message.
    auto apply = [&](const OptionRow* option, const std::string& value) {
        // True means the value was taken; on false the error is already set and the caller returns
        // parsed as it is.
        const Applied refused = option->apply(o, value);
        if (refused && !parsed.error) parsed.error = OptionError{*refused, value};
        return !refused;
    };
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The size test comes before a[0], so an empty word is never indexed; it is then refused
        // as an image name.
        if (!options || a.size() < 2 || a[0] != '-') {
            if (a.empty()) return fault(OptionFault::emptyImage, "");
            o.images.push_back(a);
        } else if (a == "--") {
            options = false;
        } else if (a.compare(0, 2, "--") == 0) {
            // Only the first "=" splits the word: "--output=a=b" gives the name "output" and the
            // value "a=b".
            const auto eq = a.find('=');
            const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const OptionRow* option = byName(name);
            if (!option) return fault(OptionFault::unrecognized, a);
            if (!option->takesValue) {
                if (eq != std::string::npos) return fault(OptionFault::unwantedValue, "--" + name);
                apply(option, "");
            } else if (eq != std::string::npos) {
                if (!apply(option, a.substr(eq + 1))) return parsed;
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like: "--output --force" names a folder
                // "--force". Advancing i keeps it from being read again.
                if (!apply(option, args[++i])) return parsed;
            } else {
                return fault(OptionFault::missingValue, "--" + name);
            }
        } else {
            // In "-hoQ", h sets help at k = 1, then o at k = 2 takes "Q", the rest of the word.
            for (std::size_t k = 1; k < a.size(); ++k) {
                const OptionRow* option = byLetter(a[k]);
                if (!option) return fault(OptionFault::invalidLetter, std::string(1, a[k]));
                if (!option->takesValue) {
                    apply(option, "");
                    continue;
                }
                if (k + 1 < a.size()) {
                    if (!apply(option, a.substr(k + 1))) return parsed;
                } else if (i + 1 < args.size()) {
                    if (!apply(option, args[++i])) return parsed;
                } else {
                    return fault(OptionFault::missingLetterValue, std::string(1, a[k]));
                }
                // The value used up the rest of this word, so no letters remain to read.
                break;
            }
        }
    }
    // Tested after the loop, so an empty -o followed by "-o Q" is accepted.
    if (o.out && o.out->empty()) return fault(OptionFault::emptyOut, "");
    if (o.out) dropTrailingSeparators(*o.out);
    return parsed;
}

}  // namespace msxrip
