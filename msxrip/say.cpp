// Every line msxrip prints of its own (say.hpp): the usage and help, each
// refusal, each warning, the headings and the summary. How they reach the
// terminal is printing.cpp's.
#include "say.hpp"

#include <cstdio>

#include "printing.hpp"

#include "dsk2d88.hpp"
#include "layout.hpp"
#include "manifest.hpp"
#include "status.hpp"

#ifndef MSXRIP_VERSION
#error "MSXRIP_VERSION must give the toolkit's version"
#endif

namespace msxrip {
namespace say {

namespace {

// Builds the wording of what msxrip says and hands it on for printing. Most functions put together
// one finished text and pass it to out, for reports on stdout, or to message, which adds the
// "msxrip: " prefix and the line end and writes to stderr. Both send the whole text through shown
// first, so names are joined in as raw bytes and made printable once, at the end. The refusals
// switch on a verdict and stay silent for those that refuse nothing. Functions that return a
// string print nothing: their text goes on through warning or into a Summary.
const char kUsage[] = "usage: msxrip [-o OUT] [--force] [IMAGE...]\n";
// Wrapped by hand, and closed with an empty line so that the paragraph from statusParagraph stands
// apart when help prints it next. The dump size is spelled out here, while refusedInput takes it
// from dsk2d88::kDumpSize: a change to one needs the other changed too.
const char kHelp[] =
    "Takes MSX game disk images apart with the toolkit's programs: D88 images,\n"
    "or raw double-sided 2DD dumps of 737,280 bytes. Without IMAGE, the bundled\n"
    "sample. Each image's results go into a new folder beside it, named after it\n"
    "with \"-msxrip\" (games/Disk1.d88: games/Disk1-msxrip/). A folder named as\n"
    "IMAGE stands for every disk image below it.\n"
    "\n"
    "  -o OUT       the results folder (several images: OUT/NAME/ for each)\n"
    "  -j N         run N images at once (by default as many as there are\n"
    "               processors), each image's report whole and in order\n"
    "  --force      replace what an earlier msxrip run left in the results folder\n"
    "  --no-size-check  take images whose files claim far more than they hold\n"
    "  -h, --help   show this help and end\n"
    "  --version    show the version and end\n"
    "\n";
// Counts the characters of a line without its line end. A single word longer than this is not
// broken but gets a line of its own.
constexpr std::size_t kHelpWidth = 76;

// Adds no line end: the caller's text must bring its own.
void out(const std::string& text) { write(stdout, shown(text)); }

// The line end is added here, after shown, so callers pass a text without one.
void message(const std::string& text) { write(stderr, "msxrip: " + shown(text) + "\n"); }

// The exit statuses as one sentence from their table, filled into lines
// of at most kHelpWidth.
std::string statusParagraph() {
    // The sentence is first built as one long line, then cut into words again below; a row added
    // to the table appears in the help with no change here.
    std::string text = "Exit status:";
    const std::size_t count = sizeof kStatusTable / sizeof kStatusTable[0];
    for (std::size_t k = 0; k < count; ++k) {
        text += " " + std::to_string(kStatusTable[k].status) + " " + kStatusTable[k].when;
        // A semicolon parts the entries and a full stop closes the last, so the table's texts need
        // no punctuation of their own at the end.
        text += k + 1 < count ? ";" : ".";
    }
    std::string filled, line;
    // Greedy filling: each word joins the current line while it fits, and otherwise closes that
    // line and begins the next.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the blank that would go before the word. With 70 characters in the line, a word
        // of 5 makes exactly 76 and stays; one of 6 makes 77 and moves down. The test for an empty
        // line keeps an overlong word from leaving an empty line before it.
        if (!line.empty() && line.size() + 1 + word.size() > kHelpWidth) {
            filled += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Steps over the blank. After the last word this is one past the text's size, which ends
        // the loop.
        at = end + 1;
    }
    // The loop hands over a line only when a further word overflows it, so the last one is still
    // held here and has to be added.
    return filled + line + "\n";
}

}  // namespace

// Prints the message for the fault, then the usage line. What error.what holds depends on the
// fault: an option as written, a single letter, or, for badJobs, the rejected value. The wordings
// for options follow those of getopt_long.
void usageError(const OptionError& error) {
    switch (error.fault) {
    case OptionFault::emptyImage: message("an image name can't be empty"); break;
    case OptionFault::missingValue: message("option '" + error.what + "' requires an argument"); break;
    case OptionFault::unwantedValue: message("option '" + error.what + "' doesn't allow an argument"); break;
    case OptionFault::unrecognized: message("unrecognized option '" + error.what + "'"); break;
    case OptionFault::missingLetterValue: message("option requires an argument -- '" + error.what + "'"); break;
    case OptionFault::invalidLetter: message("invalid option -- '" + error.what + "'"); break;
    case OptionFault::emptyOut: message("-o needs a folder name, not an empty one"); break;
    case OptionFault::badJobs:
        message("-j needs a count of images from 1 to " + std::to_string(kMaxJobs) + ", not '" + error.what + "'");
        break;
    }
    std::fflush(stderr);
    // Skips shown, which a constant text without names doesn't need, and carries no "msxrip: "
    // prefix.
    std::fputs(kUsage, stderr);
}

void help() {
    out(kUsage);
    out(kHelp);
    out(statusParagraph());
}

// The std::string is needed for the joining: two plain character arrays can't be added.
void version() { out(std::string("msxrip ") + MSXRIP_VERSION + "\n"); }

// Goes through shown like the rest, so control bytes a program printed come out as \x and digits.
// No line end is added to output that lacks one.
void programOutput(const std::string& output) { out(output); }

// The line end in front gives an empty line between reports, and also ends a line that the program
// before left unfinished.
void heading(const std::string& heading) { out("\n== " + heading + "\n"); }

void programMissing(const std::string& program) { message(program + " not found"); }
void noSample() { message("no IMAGE given and no sample installed"); }

// There is no default case: a kind added to InputKind without a case here would be refused without
// a word.
void refusedInput(const std::string& name, const InputVerdict& v) {
    switch (v.kind) {
    case InputKind::d88:
    case InputKind::raw: return;
    case InputKind::missing: return message(name + ": no such file");
    case InputKind::unreadable: return cantRead(name);
    case InputKind::folder: return message(name + " is a folder, not a disk image");
    case InputKind::notRegular: return message(name + " is not a regular file");
    case InputKind::empty: return message(name + " is empty");
    // v.archive has to bring its own article, as the sentence supplies only "is" before it and
    // "archive" after it.
    case InputKind::archive: return message(name + " is " + v.archive + " archive: unpack it first");
    case InputKind::rawOtherSize:
        return message(name + " is a raw dump of " + std::to_string(v.size) +
                       " bytes: only double-sided 2DD dumps of " + std::to_string(dsk2d88::kDumpSize) +
                       " bytes are supported");
    }
}

// claimed and bound are used for overClaims alone; with the other verdicts their values don't
// matter.
void refusedContents(const std::string& name, ContentsVerdict verdict, std::uint64_t claimed, std::uint64_t bound) {
    switch (verdict) {
    case ContentsVerdict::game: return;
    case ContentsVerdict::unlisted: return message("can't read " + name + ": no temporary file to list it in");
    case ContentsVerdict::notADisk:
        return message(name + " is not a disk image: nothing in it reads as a disk of a D88 image or a raw 2DD dump");
    case ContentsVerdict::overClaims:
        return message(name + " claims " + std::to_string(claimed) + " bytes of files, far more than an image of its size " +
                       "holds (at most " + std::to_string(bound) + "): nothing written (--no-size-check takes it)");
    case ContentsVerdict::noDirectory:
        return message(name + " is not a game disk: no entry it lists is like a file of these games " +
                       "(a blank or MSX-DOS disk, or other data)");
    }
}

void noImageIn(const std::string& folder) { message(folder + " holds no disk image"); }

void sharedFolder(const std::string& first, const std::string& second, const std::string& folder) {
    message(first + " and " + second + " would share the results folder " + folder);
}

void insideResults(const std::string& name, const std::string& folder) {
    message(name + " lies inside the results folder " + folder);
}

// Decides in two steps: the verdict on the folder first, then, for refusedSweep alone, the reason
// in the sweep's plan. check.plan is not looked at for any other verdict.
void refusedFolder(const std::string& folder, const FolderCheck& check) {
    using V = FolderCheck::Verdict;
    using R = SweepPlan::Refusal;
    switch (check.verdict) {
    case V::fresh:
    case V::sweep:
    case V::upToDate: return;
    case V::link: return message(folder + " is a symbolic link: give the folder it leads to, or a new one");
    case V::notAFolder: return message(folder + " is not a folder");
    case V::unreadable: return cantRead(folder);
    case V::notEmpty: return notEmpty(folder);
    case V::refusedSweep:
        switch (check.plan.refusal) {
        case R::none: return;
        // plan.path is taken as relative to the results folder, hence the join with a slash.
        case R::foreign: return message(folder + "/" + check.plan.path + " is not from an earlier msxrip run: nothing removed");
        case R::changed: return message(folder + "/" + check.plan.path + " has changed since msxrip wrote it: nothing removed");
        case R::notAManifest: return message(folder + "/" + kManifestName + " is not an msxrip manifest: nothing removed");
        }
    }
}

void notEmpty(const std::string& folder) {
    message(folder + " is not empty (--force replaces an earlier msxrip run there)");
}

// Tells how far the removal got, since the folder is then left half emptied: with removed 3 and
// listed 10 it reads "3 of the 10 files listed".
void sweepFailed(const std::string& folder, const SweepFailure& f) {
    message("can't remove " + f.path + ": " + f.why + " (" + std::to_string(f.removed) + " of the " +
            std::to_string(f.listed) + " files listed in " + folder + "/" + kManifestName + " removed before it)");
}

void insideEarlier(const std::string& folder, const std::string& outer) {
    message("the results folder " + folder + " would lie inside the results folder " + outer +
            ": give a folder outside it");
}

void beingWritten(const std::string& folder) {
    message("another msxrip run is writing " + folder + ": try again once it has ended");
}

void nowHoldsARun(const std::string& folder) {
    message(folder + " now holds another msxrip run, written since msxrip looked at it: nothing written there");
}

void upToDate(const std::string& folder, const std::string& image) {
    out(folder + " is up to date with " + image + ": nothing changed\n");
}

void leftoverRemoved(const std::string& partial) {
    message("removed " + partial + ", left by an msxrip run that ended before its results were whole");
}

void leftoverInTheWay(const std::string& partial) {
    message(partial + " is in the way, and is not a folder msxrip left: move it away");
}

void leftoverStuck(const std::string& partial, const std::string& why) {
    message("can't remove " + partial + ", left by an msxrip run that ended before its results were whole: " + why);
}

void cantPlace(const std::string& folder, const std::string& why) {
    message("can't put the results in place as " + folder + ": " + why);
}

void askReplace(const std::string& folder) {
    out("\n" + folder + " holds an earlier msxrip run, of another image or version.\nReplace it? [y/N] ");
    // The question ends without a line end, so a buffered stdout could hold it back while msxrip
    // already waits for the answer.
    std::fflush(stdout);
}

void keptEarlierRun(const std::string& folder) { message(folder + " left as it was: nothing run for it"); }

void cantMake(const std::string& folder, const std::string& why) { message("can't make " + folder + ": " + why); }
void cantRead(const std::string& name) { message("can't read " + name); }
void cantCopy(const std::string& archive, const std::string& folder) {
    message("can't copy " + archive + " into " + folder + "/" + kBgmse);
}
void cantWrite(const std::string& file) { message("can't write " + file); }
void notStarted(const std::string& program) { message(program + " could not be started"); }
void nothingFound(const std::string& image) {
    message("nothing found in " + image + ": not a D88 image or raw dump of a supported game disk");
}
// Told on stderr, as stdout is the stream that failed.
void reportUnwritable() { message("can't write the report to standard output"); }
void pressEnter() { out("\nPress Enter to close this window.\n"); }

// The disk number is printed as handed over, with no 1 added as implausibleEntry does.
std::string cutShort(const std::string& image, int disk) {
    return image + " is cut short: its disk " + std::to_string(disk) + " ends past the end of the file";
}

std::string sameName(const std::string& path, std::size_t holds) {
    return path + ": the image holds " + std::to_string(holds) + " files of this name; only the last one written is kept";
}

std::string disksPastIndex(const std::string& image, std::int32_t disks, std::int32_t read) {
    return image + " holds " + std::to_string(disks) + " disks: only the first " + std::to_string(read) + " are read";
}

// With count 2, first 3 and repeated 1 it says that 2 disks start where an earlier one does, the
// first of them disk 3, where disk 1 starts. Only that first pair is named.
std::string repeatedDisks(const std::string& image, std::int32_t count, std::int32_t first, std::int32_t repeated) {
    return image + ": " + std::to_string(count) + " of its disks start where an earlier one starts (the first, disk " +
           std::to_string(first) + ", where disk " + std::to_string(repeated) + " starts): each is read again";
}

// Builds the reason first, then sets it into a sentence shared by all of them. Implausible::no
// leaves the reason empty and a gap in the sentence, so call this only for an entry found
// implausible.
std::string implausibleEntry(const std::string& image, const ImageContents::Entry& e, Implausible why) {
    std::string rule;
    switch (why) {
    case Implausible::no: break;
    case Implausible::beforeFiles:
        rule = "its first sector, " + std::to_string(e.firstSector) + ", lies before sector " +
               std::to_string(kFirstFileSector) + ", where files begin";
        break;
    case Implausible::noSectors:
        rule = "its last sector, " + std::to_string(e.lastSector) + ", lies before its first, " +
               std::to_string(e.firstSector);
        break;
    case Implausible::pastDisk:
        rule = "its last sector, " + std::to_string(e.lastSector) + ", lies past the disk's " +
               std::to_string(kDiskSectors);
        break;
    case Implausible::noName: rule = "its name field begins with a blank"; break;
    }
    // e.disk counts from 0 and is shown from 1, so 0 reads "disk 1"; the slot is shown as it
    // stands.
    return image + ": disk " + std::to_string(e.disk + 1) + ", entry " + std::to_string(e.slot) + " (" + e.name +
           "): " + rule + ": not like a file of these games, written all the same";
}

void warning(const std::string& text) { message("warning: " + text); }

// Prints the figures as the caller gives them and checks none against another; s.status in
// particular is not derived from the warnings or the failed programs.
void summary(const Summary& s) {
    out("\n== summary of " + s.image + "\n");
    out("files extracted: " + std::to_string(s.extracted) + " (in " + s.folder + "/" + kExtracted + ")\n");
    out("chunks cut: " + std::to_string(s.chunks) + " (in " + s.folder + "/" + kCut + ")\n");
    out("sections divided: " + std::to_string(s.sections) + " (in " + s.folder + "/" + kBgmse + ")\n");
    out("warnings: " + std::to_string(s.warnings) + "\n");
    if (s.nonZero.empty()) out("every program ended with status 0\n");
    for (const auto& n : s.nonZero) out("non-zero: " + n + "\n");
    out("result: " + inWords(s) + " (status " + std::to_string(s.status) + ")\n");
}

std::string inWords(const Summary& s) {
    // Comes before all else: with no file extracted, warnings and failing programs are left out of
    // the words, though summary still lists them above.
    if (s.extracted == 0) return "nothing found";
    auto counted = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string with;
    if (!s.nonZero.empty()) with = counted(s.nonZero.size(), "program failing", "programs failing");
    // The "and" is put in only when failing programs were named before. Two of them and one
    // warning give "done with 2 programs failing and 1 warning"; the warning alone gives "done
    // with 1 warning".
    if (s.warnings != 0) with += (with.empty() ? "" : " and ") + counted(s.warnings, "warning", "warnings");
    return with.empty() ? "done" : "done with " + with;
}

// Makes the entries that Summary::nonZero holds, such as "tunerip MUSIC.DAT (status 2)"; summary
// puts "non-zero: " before each.
std::string nonZero(const std::string& heading, int status) {
    return heading + " (status " + std::to_string(status) + ")";
}

void collectionSummary(const Collection& c) {
    out("\n== summary of " + (c.inputs == 1 ? std::string("1 image") : "all " + std::to_string(c.inputs) + " images") +
        "\n");
    out("images done: " + std::to_string(c.done) + "\n");
    out("warned: " + std::to_string(c.warned) + "\n");
    out("up to date: " + std::to_string(c.upToDate) + "\n");
    std::string refused = "refused: " + std::to_string(c.refused.size());
    // The bracket opens with the first name and is closed below only if there was one: none gives
    // "refused: 0", two give "refused: 2 (a.d88, b.d88)".
    for (std::size_t k = 0; k < c.refused.size(); ++k) refused += (k == 0 ? " (" : ", ") + c.refused[k];
    out(refused + (c.refused.empty() ? "\n" : ")\n"));
    // Left out when nothing was passed over; if either count is above zero both are shown, so one
    // of them may read 0.
    if (c.otherFiles + c.resultsFolders > 0) {
        out("passed over: " + std::to_string(c.otherFiles) + " other files, " + std::to_string(c.resultsFolders) +
            " results folders\n");
    }
}

}  // namespace say
}  // namespace msxrip
