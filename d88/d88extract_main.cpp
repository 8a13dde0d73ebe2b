// d88extract IMAGE.d88: writes the files listed in the game's directory on
// every disk of a D88 image into the current directory.
#include "d88extract.hpp"

int main(int argc, char** argv) { return d88extract::run(argc, argv); }
