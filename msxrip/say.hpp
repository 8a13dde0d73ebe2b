// Every line msxrip prints of its own, in one place: the usage and help,
// each refusal, each warning, the headings and the summary. Reports go to
// stdout; messages, each beginning "msxrip: ", to stderr, after stdout is
// flushed so that a log of both streams reads in order. Bytes of names go
// out as they are.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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
void warning(const std::string& text);

struct Summary {
    std::string image;   // as given
    std::string folder;  // as shown
    std::size_t extracted = 0, chunks = 0, sections = 0, warnings = 0;
    std::vector<std::string> nonZero;  // "HEADING (status N)"
};
void summary(const Summary& s);
std::string nonZero(const std::string& heading, int status);

}  // namespace say
}  // namespace msxrip
