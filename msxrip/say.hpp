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
#include <string>
#include <vector>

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
