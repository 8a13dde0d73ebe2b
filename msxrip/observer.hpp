// What msxrip::run tells its caller while it works, as facts: the page
// shows its progress and marks warnings from these, so that nothing reads
// msxrip's console text back. Every member does nothing unless overridden.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace msxrip {

// One program run that has ended.
struct StepEnd {
    std::string heading;  // as printed after "== " ("tunerip MUSIC.DAT")
    std::string program;  // "d88extract", "tunerip", ...
    bool started = false;  // false: the program could not be run at all
    int status = 0;        // its exit status (127 when not started)
    std::string output;    // what it printed, stdout and stderr in the order written
    // The lines of `output` (from 0) that msxrip counts as the program's
    // warnings.
    std::vector<std::size_t> warningLines;
};

// One image's run that has ended.
struct ImageEnd {
    std::string name;      // the image as given
    std::string folder;    // its results folder, as shown
    int status = 0;        // the image's own status (0, 1 or 2)
    std::size_t warnings = 0;  // every warning counted: the programs' and msxrip's own
    std::size_t extracted = 0, chunks = 0, sections = 0;
};

class Observer {
public:
    virtual ~Observer() = default;
    // Before each program msxrip runs, with the heading it prints for it.
    virtual void stepBegins(const std::string& heading) { (void)heading; }
    virtual void stepEnds(const StepEnd& step) { (void)step; }
    // A warning of msxrip's own ("warning: " and what follows), as printed.
    virtual void warned(const std::string& line) { (void)line; }
    virtual void imageEnds(const ImageEnd& image) { (void)image; }
};

}  // namespace msxrip
