#pragma once

#include "cutters.hpp"

namespace tunerip {

// Cuts the data into music (".BGM") and tone (".TON") outputs named by the
// prefix.
cutters::Result cut(cutters::Source& source, cutters::Sink& sink, const char* prefix);

// The whole program, as main runs it: banner, arguments, cut; returns the
// exit status. Callable in-process too, any number of times.
int run(int argc, char** argv);

}  // namespace tunerip
