// The page's module: msxrip itself, with the toolkit's programs linked in as
// functions, as the worker starts it (callMain with "--" and the image's
// name). The runner tells the page before and after each program, so that
// the page shows a progress line per step and each program's report under
// its own heading while msxrip is still at work.
#include <emscripten.h>

#include <string>
#include <vector>

#include "linked_runner.hpp"
#include "pipeline.hpp"

// The worker's hooks, handed in when it makes the module; a module made
// without them runs msxrip all the same.
EM_JS(void, msxrip_page_step, (const char* text), {
    if (Module['onStep']) Module['onStep'](UTF8ToString(text));
});
EM_JS(void, msxrip_page_report, (const char* heading, int status, const char* output, unsigned length), {
    if (Module['onReport']) Module['onReport'](UTF8ToString(heading), status, HEAPU8.slice(output, output + length));
});

namespace {

class PageRunner : public msxrip::Runner {
public:
    explicit PageRunner(msxrip::Runner& inner) : inner_(inner) {}

    bool has(const std::string& program) override { return inner_.has(program); }
    std::filesystem::path home() const override { return inner_.home(); }

    msxrip::Outcome run(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& folder) override {
        const std::string command = commandOf(program, args);
        msxrip_page_step(command.c_str());
        const msxrip::Outcome outcome = inner_.run(program, args, folder);
        msxrip_page_report(command.c_str(), outcome.started ? outcome.status : -1, outcome.output.data(),
                           static_cast<unsigned>(outcome.output.size()));
        return outcome;
    }

private:
    // The program and its arguments: the page's heading where msxrip has
    // printed none of its own.
    static std::string commandOf(const std::string& program, const std::vector<std::string>& args) {
        std::string command = program;
        for (const auto& arg : args) command += " " + arg;
        return command;
    }

    msxrip::Runner& inner_;
};

}  // namespace

int main(int argc, char** argv) {
    msxrip::LinkedRunner linked;
    PageRunner page(linked);
    return msxrip::run(argc, argv, page);
}
