/*
 * Hands the command line to tunerip::run and returns its exit status.
 */
#include "tunerip.hpp"

int main(int argc, char** argv) { return tunerip::run(argc, argv); }
