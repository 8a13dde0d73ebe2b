#include "front.hpp"
#include "tunerip.hpp"

int main(int argc, char** argv) {
    static const cutters::Program program = {
        "Quillhold (MSX) music data cut tool (Oct 16 2010)",
        "usage: tunerip <filename> <prefix>\n",
        tunerip::cutChunks,
    };
    return cutters::runCutter(program, argc, argv);
}
