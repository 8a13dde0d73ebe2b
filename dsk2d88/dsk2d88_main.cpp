/*
 * Passes the command line to dsk2d88::run, whose result becomes the exit status.
 */
#include "dsk2d88.hpp"

int main(int argc, char** argv) { return dsk2d88::run(argc, argv); }
