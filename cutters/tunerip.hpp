#pragma once

#include <cstdint>

namespace tunerip {

// Cuts the data into music (".BGM") and tone (".TON") files named by the
// prefix; returns true when every output was written whole.
bool cutChunks(const std::uint8_t* data, std::uint32_t length, const char* prefix);

// The whole program, as main runs it: banner, arguments, cut; returns the
// exit status. Callable in-process too, any number of times.
int run(int argc, char** argv);

}  // namespace tunerip
