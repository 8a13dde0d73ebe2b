// Printing as every line of say.cpp goes out (printing.cpp), for say.cpp
// alone: its callers print through say.hpp's functions.
#pragma once

#include <cstdio>
#include <string>

namespace msxrip {
namespace say {

// Text printed on its stream, as it is: on this thread's transcript while
// one captures (say.hpp), else at once, one thread at a time, the progress
// line taken off the terminal first and drawn again after. Messages come
// after everything before them on stdout, so that a log of both streams
// reads in order; stdout is flushed as it goes, so that a heading stands
// before what its program writes itself.
void write(std::FILE* stream, const std::string& text);

}  // namespace say
}  // namespace msxrip
