// Every line msxrip prints of its own, in one place: the usage and help,
// each refusal, each warning, the headings and the summary. Reports go to
// stdout; messages, each beginning "msxrip: ", to stderr, after stdout is
// flushed so that a log of both streams reads in order. Bytes of names go
// out as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "contents.hpp"
#include "folders.hpp"
#include "inputs.hpp"
#include "options.hpp"

namespace msxrip {
namespace say {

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
};
void summary(const Summary& s);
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
