// Every line msxrip prints of its own, in one place: the usage and help,
// each refusal, each warning, the headings and the summary. Reports go to
// stdout; messages, each beginning "msxrip: ", to stderr, after stdout is
// flushed so that a log of both streams reads in order.
//
// Everything printed goes through shown(): names are bytes, and a name
// that holds ESC [2J or a carriage return must not drive the terminal that
// shows it. The manifest keeps the bytes themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "contents.hpp"
#include "folders.hpp"
#include "inputs.hpp"
#include "options.hpp"

namespace msxrip {
namespace say {

// The text as msxrip prints it: every control byte but tab and line end
// (a carriage return right before one is a line end, as Windows writes
// them) shown as \x and two hex digits (ESC as \x1b, CR as \x0d), and
// DEL and the C1 controls in UTF-8 (U+0080 to U+009F, C2 80 to C2 9F) so
// too, byte by byte. Every other byte, UTF-8 or not, as it is.
std::string shown(const std::string& bytes);

// What one image's run prints while it runs beside others (msxrip -j):
// held, in the order written and with the stream of each piece, until the
// images before it have been printed; then printed, and what comes after
// printed as it comes. Every say:: function called on a thread that
// captures (Capture below) writes into it.
class Transcript {
public:
    void write(std::FILE* stream, const std::string& text);
    // Prints what is held, and from now on prints at once.
    void goLive();

private:
    std::mutex lock_;
    bool live_ = false;
    std::vector<std::pair<std::FILE*, std::string>> held_;
};

// Sends this thread's printing into the transcript while it lives.
class Capture {
public:
    explicit Capture(Transcript& transcript);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

private:
    Transcript* saved_;
};

// The progress of a run of several images, on stderr when it is a
// terminal: one line, "msxrip: 3 of 8 images done; now Disk4.d88",
// rewritten in place ("\r") as images end, taken off before any other
// line reaches the terminal and drawn again after, and cleared at the
// end. `stdoutToo`: stdout shows on the same terminal. Nothing is drawn
// until showProgress() is called.
void showProgress(bool stdoutToo, std::size_t width);
void progress(std::size_t done, std::size_t all, const std::string& running);
void progressEnds();

void usageError(const OptionError& error);
void help();
void version();

// What a program printed, as it printed it.
void programOutput(const std::string& output);
// The heading before each program's output ("\n== tunerip MUSIC.DAT\n"),
// flushed, so that it stands before whatever the program writes itself.
void heading(const std::string& heading);

void programMissing(const std::string& program);
void noSample();
void refusedInput(const std::string& name, const InputVerdict& verdict);
// An image refused for what it holds (never ContentsVerdict::game).
void refusedContents(const std::string& name, ContentsVerdict verdict, std::uint64_t claimed, std::uint64_t bound);
// A folder named on the command line below which no disk image lies.
void noImageIn(const std::string& folder);
void sharedFolder(const std::string& first, const std::string& second, const std::string& folder);
void insideResults(const std::string& name, const std::string& folder);
void refusedFolder(const std::string& folder, const FolderCheck& check);
void notEmpty(const std::string& folder);
void sweepFailed(const std::string& folder, const SweepFailure& failure);
// The results folder `folder` would lie inside the results folder `outer`.
void insideEarlier(const std::string& folder, const std::string& outer);
void beingWritten(const std::string& folder);
void nowHoldsARun(const std::string& folder);
// The folder holds this very image's run already (stdout, one line).
void upToDate(const std::string& folder, const std::string& image);
// A temporary folder left by a run that ended before it was whole.
void leftoverRemoved(const std::string& partial);
void leftoverInTheWay(const std::string& partial);
void leftoverStuck(const std::string& partial, const std::string& why);
void cantPlace(const std::string& folder, const std::string& why);
// Windows, msxrip alone on its console: the question whether to replace an
// earlier run (stdout, flushed, the answer read on the same line), and what
// is said when the answer is no.
void askReplace(const std::string& folder);
void keptEarlierRun(const std::string& folder);

void cantMake(const std::string& folder, const std::string& why);
void cantRead(const std::string& name);
void cantCopy(const std::string& archive, const std::string& folder);
void cantWrite(const std::string& file);
void notStarted(const std::string& program);
void nothingFound(const std::string& image);
void reportUnwritable();
// Windows, msxrip alone on its console: before it waits for Enter.
void pressEnter();

// msxrip's own warnings: the text after "warning: ", as the manifest
// records it too.
std::string cutShort(const std::string& image, int disk);
std::string sameName(const std::string& path, std::size_t holds);
std::string disksPastIndex(const std::string& image, std::int32_t disks, std::int32_t read);
std::string repeatedDisks(const std::string& image, std::int32_t count, std::int32_t first, std::int32_t repeated);
std::string implausibleEntry(const std::string& image, const ImageContents::Entry& entry, Implausible why);
void warning(const std::string& text);

struct Summary {
    std::string image;   // as given
    std::string folder;  // as shown
    std::size_t extracted = 0, chunks = 0, sections = 0, warnings = 0;
    std::vector<std::string> nonZero;  // "HEADING (status N)"
    int status = 0;      // the image's own, as it ends
};
// The lines kept as scripts read them, then one in words with the status
// as a detail: "result: done (status 0)", "result: done with 2 warnings
// (status 1)", "result: done with 1 program failing and 3 warnings
// (status 1)", "result: nothing found (status 1)".
void summary(const Summary& s);
// What the last line says before its status: "done with 2 warnings".
std::string inWords(const Summary& s);
std::string nonZero(const std::string& heading, int status);

// The closing summary of a batch (several inputs, or a folder named).
struct Collection {
    std::size_t inputs = 0;    // images taken and refused
    std::size_t done = 0;      // images whose run ended with 0 or 1
    std::size_t warned = 0;    // of those, the ones that ended with 1
    std::size_t upToDate = 0;  // images whose results folder already held their run
    std::vector<std::string> refused;  // as given, in the order told
    std::size_t otherFiles = 0;        // files below a folder that are no disk image
    std::size_t resultsFolders = 0;    // msxrip's own results folders, passed over
};
void collectionSummary(const Collection& c);

}  // namespace say
}  // namespace msxrip
