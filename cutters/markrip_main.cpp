#include "front.hpp"
#include "markrip.hpp"

int main(int argc, char** argv) {
    static const cutters::Program program = {
        "Varnholt (MSX) data cut tool (Jun 11 2010)",
        "usage: markrip <filename> <prefix>\n",
        markrip::cutChunks,
    };
    return cutters::runCutter(program, argc, argv);
}
