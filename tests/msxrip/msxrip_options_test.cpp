// msxrip's command line, one row per way of writing it: each spelling of
// -o, the last -o winning, "--" and a lone "-", bundled short options,
// unknown and abbreviated options (refused, never guessed), and the first
// fault found being the one reported; and the exit statuses it ends with,
// as the manual names them.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "options.hpp"
#include "status.hpp"

namespace {

using msxrip::OptionFault;

// The defaults are what an empty command line must give, so a row sets just the members its words
// change. Rows that expect a fault leave it as {} and it is then not compared.
struct Want {
    bool help = false, version = false, force = false, sizeCheck = true;
    // Empty when no -o was given, which is distinct from a folder named by an empty string: that
    // one is refused with emptyOut.
    std::optional<std::string> out;
    std::vector<std::string> images;
    // 0 means that no count was given. It can't come from the command line, since "-j 0" is
    // refused with badJobs.
    unsigned jobs = 0;
};

// The rows fill this by position, so the order of the members matters.
struct Case {
    // Ends up in the test's own name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> args;
    Want want;                         // when there is no fault
    std::optional<OptionFault> fault;  // the fault, and what it names
    // Compared for every fault, even where a row leaves it out: emptyOut and emptyImage must come
    // with an empty text.
    std::string what = "";
};

Want out(std::string folder, std::vector<std::string> images = {}) {
    Want w;
    w.out = std::move(folder);
    w.images = std::move(images);
    return w;
}

// The names are expected in the order written on the command line, not sorted.
Want images(std::vector<std::string> names) {
    Want w;
    w.images = std::move(names);
    return w;
}

Want flags(bool help, bool version, bool force) {
    Want w;
    w.help = help, w.version = version, w.force = force;
    return w;
}

// Also used with n = 0, to spell out that images without -j leave the count at 0.
Want jobs(unsigned n, std::vector<std::string> names = {}) {
    Want w = images(std::move(names));
    w.jobs = n;
    return w;
}

// For "-ho OUT" and "-hoOUT": the letter h sets help, then o takes the rest of its word or, if
// nothing is left, the next word. The other way round, "-oh" gives the folder "h" and no help.
Want helpAndOut(std::string folder) {
    Want w = out(std::move(folder));
    w.help = true;
    return w;
}

// A row has either a fault or a Want that counts, never both. Where no helper covers the mix of
// members, a lambda called on the spot builds the Want.
const std::vector<Case> kCases = {
    {"NothingGiven", {}, {}, {}},
    {"OutAsTheNextWord", {"-o", "OUT", "a.d88"}, out("OUT", {"a.d88"}), {}},
    {"OutJoinedToTheLetter", {"-oOUT", "a.d88"}, out("OUT", {"a.d88"}), {}},
    {"OutLongAsTheNextWord", {"--output", "OUT"}, out("OUT"), {}},
    {"OutLongAfterEquals", {"--output=OUT"}, out("OUT"), {}},
    {"OutLongAfterEqualsKeepsFurtherEquals", {"--output=a=b"}, out("a=b"), {}},
    {"OutValueMayBeginWithADash", {"-o", "-x"}, out("-x"), {}},
    {"LastOutWins", {"-o", "A", "--output=B", "-oC", "--output", "D"}, out("D"), {}},
    {"AnEmptyOutOverriddenIsFine", {"-o", "", "-o", "X"}, out("X"), {}},
    {"EmptyOutRefused", {"-o", ""}, {}, OptionFault::emptyOut},
    {"EmptyLongOutRefused", {"--output="}, {}, OptionFault::emptyOut},
    {"LastOutEmptyRefused", {"-o", "X", "--output="}, {}, OptionFault::emptyOut},
    {"TrailingSeparatorDropped", {"-o", "Q/"}, out("Q"), {}},
    {"TrailingSeparatorsDropped", {"-o", "Q//"}, out("Q"), {}},
    {"RootKeepsItsSeparator", {"-o", "/"}, out("/"), {}},
    {"DoubleDashEndsOptions", {"--", "-o", "x", "--", "--force"}, images({"-o", "x", "--", "--force"}), {}},
    {"DoubleDashAlone", {"--"}, {}, {}},
    {"OptionsBeforeDoubleDashStillCount", {"--force", "--", "-h"}, [] {
         // The "-h" comes after "--", so it is an image's name and help stays false, while the
         // --force before it still counts.
         Want w = images({"-h"});
         w.force = true;
         return w;
     }(), {}},
    {"LoneDashIsAnImage", {"-"}, images({"-"}), {}},
    {"ImagesAndOptionsInAnyOrder", {"b.d88", "--force", "a.d88"}, [] {
         Want w = images({"b.d88", "a.d88"});
         w.force = true;
         return w;
     }(), {}},
    {"HelpShort", {"-h"}, flags(true, false, false), {}},
    {"HelpLong", {"--help"}, flags(true, false, false), {}},
    {"HelpTwiceBundled", {"-hh"}, flags(true, false, false), {}},
    {"Version", {"--version"}, flags(false, true, false), {}},
    {"Force", {"--force"}, flags(false, false, true), {}},
    {"NoSizeCheck", {"a.d88", "--no-size-check"}, [] {
         Want w = images({"a.d88"});
         w.sizeCheck = false;
         return w;
     }(), {}},
    {"NoSizeCheckTakesNoValue", {"--no-size-check=1"}, {}, OptionFault::unwantedValue, "--no-size-check"},
    {"NoSizeCheckAbbreviatedRefused", {"--no-size"}, {}, OptionFault::unrecognized, "--no-size"},
    {"BundledHelpThenOutTakesTheNextWord", {"-ho", "OUT"}, helpAndOut("OUT"), {}},
    {"BundledOutTakesTheRestOfTheWord", {"-oh"}, out("h"), {}},
    {"BundledHelpThenOutJoined", {"-hoOUT"}, helpAndOut("OUT"), {}},
    {"BundledOutWithoutAValue", {"-ho"}, {}, OptionFault::missingLetterValue, "o"},
    {"OutWithoutAValue", {"a.d88", "-o"}, {}, OptionFault::missingLetterValue, "o"},
    {"LongOutWithoutAValue", {"--output"}, {}, OptionFault::missingValue, "--output"},
    {"UnknownLetter", {"-x"}, {}, OptionFault::invalidLetter, "x"},
    {"UnknownLetterAfterAKnownOne", {"-hx"}, {}, OptionFault::invalidLetter, "x"},
    {"ForceHasNoLetter", {"-f"}, {}, OptionFault::invalidLetter, "f"},
    {"VersionHasNoLetter", {"-V"}, {}, OptionFault::invalidLetter, "V"},
    {"UnknownLong", {"--frob"}, {}, OptionFault::unrecognized, "--frob"},
    {"UnknownLongNamedWithItsValue", {"--frob=1"}, {}, OptionFault::unrecognized, "--frob=1"},
    {"AbbreviatedForceRefused", {"--forc"}, {}, OptionFault::unrecognized, "--forc"},
    {"AbbreviatedOutputRefused", {"--out", "x"}, {}, OptionFault::unrecognized, "--out"},
    {"LongOptionOfNoName", {"--=x"}, {}, OptionFault::unrecognized, "--=x"},
    {"LongOptionInCapitals", {"--FORCE"}, {}, OptionFault::unrecognized, "--FORCE"},
    {"ForceTakesNoValue", {"--force=yes"}, {}, OptionFault::unwantedValue, "--force"},
    {"HelpTakesNoValue", {"--help="}, {}, OptionFault::unwantedValue, "--help"},
    {"VersionTakesNoValue", {"--version=1"}, {}, OptionFault::unwantedValue, "--version"},
    {"EmptyImageName", {"a.d88", ""}, {}, OptionFault::emptyImage},
    {"EmptyImageNameAfterDoubleDash", {"--", ""}, {}, OptionFault::emptyImage},
    {"FirstFaultWins", {"--frob", "-x"}, {}, OptionFault::unrecognized, "--frob"},
    {"AWordFaultBeforeTheEmptyOut", {"-o", "", "-x"}, {}, OptionFault::invalidLetter, "x"},
    {"JobsNotGivenIsZero", {"a.d88"}, jobs(0, {"a.d88"}), {}},
    {"JobsAsTheNextWord", {"-j", "4", "a.d88"}, jobs(4, {"a.d88"}), {}},
    {"JobsJoinedToTheLetter", {"-j8"}, jobs(8), {}},
    {"JobsLong", {"--jobs=16", "a.d88"}, jobs(16, {"a.d88"}), {}},
    {"JobsLongAsTheNextWord", {"--jobs", "2"}, jobs(2), {}},
    {"JobsOne", {"-j1"}, jobs(1), {}},
    {"JobsAtTheMost", {"-j", "1024"}, jobs(1024), {}},
    {"JobsWithLeadingZeros", {"-j", "0008"}, jobs(8), {}},
    {"LastJobsWins", {"-j2", "--jobs=3"}, jobs(3), {}},
    {"JobsZeroRefused", {"-j", "0"}, {}, OptionFault::badJobs, "0"},
    {"JobsPastTheMostRefused", {"-j", "1025"}, {}, OptionFault::badJobs, "1025"},
    {"JobsHugeRefused", {"-j", "99999999999999999999"}, {}, OptionFault::badJobs, "99999999999999999999"},
    {"JobsNotANumberRefused", {"--jobs=many"}, {}, OptionFault::badJobs, "many"},
    {"JobsNegativeRefused", {"-j", "-2"}, {}, OptionFault::badJobs, "-2"},
    {"JobsEmptyRefused", {"--jobs="}, {}, OptionFault::badJobs, ""},
    {"JobsWithASignRefused", {"-j+3"}, {}, OptionFault::badJobs, "+3"},
    {"JobsWithoutAValue", {"-j"}, {}, OptionFault::missingLetterValue, "j"},
    {"JobsFaultBeforeALaterOne", {"-jx", "--frob"}, {}, OptionFault::badJobs, "x"},
    {"HelpDoesNotExcuseAFault", {"-h", "--frob"}, {}, OptionFault::unrecognized, "--frob"},
};

// googletest finds this by the argument's type, so it must stay in the namespace of Case. Without
// it a failing row would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Options : public testing::TestWithParam<Case> {};

TEST_P(Options, Parse) {
    const Case& c = GetParam();
    const auto parsed = msxrip::parseOptions(c.args);
    if (c.fault) {
        // Must stop the test here when there is no error, because the next lines read through it.
        ASSERT_TRUE(parsed.error) << "accepted";
        // As plain numbers, so a mismatch shows both values readably.
        EXPECT_EQ(static_cast<int>(parsed.error->fault), static_cast<int>(*c.fault));
        EXPECT_EQ(parsed.error->what, c.what);
        return;
    }
    // The text after << is evaluated only when the assertion fails, which is when there is an
    // error to read.
    ASSERT_FALSE(parsed.error) << "refused, naming " << parsed.error->what;
    const auto& o = parsed.options;
    EXPECT_EQ(o.help, c.want.help);
    EXPECT_EQ(o.version, c.want.version);
    EXPECT_EQ(o.force, c.want.force);
    EXPECT_EQ(o.sizeCheck, c.want.sizeCheck);
    // Compares presence as well as text: a row without a folder fails if one was set.
    EXPECT_EQ(o.out, c.want.out);
    EXPECT_EQ(o.images, c.want.images);
    EXPECT_EQ(o.jobs, c.want.jobs);
}

// The row's name replaces the default index, giving for example Table/Options.Parse/NothingGiven,
// which a filter can pick out.
INSTANTIATE_TEST_SUITE_P(Table, Options, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// What main hands over: the words after the program's name, as they are.
TEST(OptionsArguments, WordsAfterTheProgramsName) {
    // Arrays rather than literals, because argv's elements point to non-const char.
    char program[] = "msxrip", empty[] = "", image[] = "a b.d88";
    char* argv[] = {program, empty, image, nullptr};
    // The empty word must be kept, not skipped: parseOptions has to see it to refuse it as
    // emptyImage.
    EXPECT_EQ(msxrip::argumentsOf(3, argv), (std::vector<std::string>{"", "a b.d88"}));
    // The same argv with a smaller count: the count sets the end, not the null pointer.
    EXPECT_TRUE(msxrip::argumentsOf(1, argv).empty());
    // With a count of 0 there isn't even a program name to skip, so the length must not be taken
    // as count - 1.
    EXPECT_TRUE(msxrip::argumentsOf(0, argv).empty());
}

}  // namespace

namespace {

// The manual's EXIT STATUS section names the statuses of the table that
// --help is written from, each once, in order.
TEST(ExitStatuses, ManualNamesEachOfTheTable) {
    std::ifstream in(MSXRIP_MANUAL);
    ASSERT_TRUE(in) << MSXRIP_MANUAL;
    std::vector<int> named;
    bool inSection = false;
    std::string previous;
    // The loop's step stores the line just handled, so previous is always the line directly above.
    for (std::string line; std::getline(in, line); previous = line) {
        // Each .SH line turns the flag on or off, so tagged items of later sections are not
        // collected. The heading must match exactly.
        if (line.rfind(".SH", 0) == 0) inSection = line == ".SH EXIT STATUS";
        // A status is a ".B " line right under ".TP": ".B 2" gives "2" after its first three
        // characters, hence 2. A tag in this section that doesn't begin with a number makes stoi
        // throw and fails the test.
        if (inSection && previous == ".TP" && line.rfind(".B ", 0) == 0) named.push_back(std::stoi(line.substr(3)));
    }
    std::vector<int> table;
    for (const auto& row : msxrip::kStatusTable) table.push_back(row.status);
    // Equal vectors mean the same order and no repeats. A manual without the section leaves named
    // empty and fails here.
    EXPECT_EQ(named, table);
    EXPECT_EQ(table, (std::vector<int>{msxrip::kStatusOk, msxrip::kStatusFailed, msxrip::kStatusRefused}));
}

}  // namespace
