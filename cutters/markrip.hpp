#pragma once

#include "cutters.hpp"

namespace markrip {

// Cuts the data into numbered ".BGM" outputs at blocks that begin 0C 00 or
// FE 00.
cutters::Result cut(cutters::Source& source, cutters::Sink& sink, const char* prefix);

// The whole program, as main runs it: banner, arguments, cut; returns the
// exit status. Callable in-process too, any number of times.
int run(int argc, char** argv);

}  // namespace markrip
