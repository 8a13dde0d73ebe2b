// dsk2d88 RAW.dsk OUT.d88 as a function, so that one process can run it too.
#pragma once

namespace dsk2d88 {

// The whole program, as main runs it; returns the exit status.
int run(int argc, char** argv);

}  // namespace dsk2d88
