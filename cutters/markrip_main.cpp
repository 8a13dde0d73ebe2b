/*
 * Hands the command line to markrip::run, whose result becomes the exit status.
 */
#include "markrip.hpp"

int main(int argc, char** argv) { return markrip::run(argc, argv); }
