// Seeds for the targets of msxrip's own parsers: the manifest's reader and
// writer, the sweep planner, the option parser and the check of what an
// input is and of what an image holds.
#pragma once

#include <filesystem>

namespace msxripseeds {

// Writes ROOT/fuzz_msxrip_manifest/, ROOT/fuzz_msxrip_sweep/,
// ROOT/fuzz_msxrip_options/, ROOT/fuzz_msxrip_inputs/ and
// ROOT/fuzz_msxrip_contents/.
void write(const std::filesystem::path& root);

}  // namespace msxripseeds
