#pragma once

#include <cstdint>

namespace tunerip {

// Cuts the data into music (".BGM") and tone (".TON") files named by the
// prefix; returns true when every output was written whole.
bool cutChunks(const std::uint8_t* data, std::uint32_t length, const char* prefix);

}  // namespace tunerip
