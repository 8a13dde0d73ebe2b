// bgmsediv: divides the sound archive BGMSE.DB2 in the current directory into
// its sixteen section files. Arguments are ignored.
#include "divider.hpp"

int main(int argc, char** argv) { return divider::run(argc, argv); }
