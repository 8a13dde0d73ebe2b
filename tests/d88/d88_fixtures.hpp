// What the D88Image and d88extract tests build their images with.
#pragma once

#include "d88builder.hpp"
#include "testkit.hpp"

namespace d88case {

using namespace testkit;

}  // namespace d88case
