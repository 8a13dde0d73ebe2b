// msxrip: the whole toolkit on one or more disk images.
//
//   msxrip [-o OUT] [--force] [IMAGE...]
//
// Each image's results go into a folder of their own: beside the image,
// named after it without its extension plus "-msxrip" (the sample's:
// sample-msxrip/ here); with -o, OUT for one image and OUT/NAME/ for each
// of several. In that folder: dsk2d88 first for a raw dump (image.d88),
// d88extract in extracted/, tunerip or markrip for each extracted file that
// begins with a music or tone tag or a marker, into cut/FILE/, bgmsediv in
// bgmse/ on a copy of the archive, then manifest.json and SHA256SUMS.
//
// Everything is checked before anything runs: the command line, the
// programs, every image, every results folder (new or empty, or with
// --force holding exactly an earlier run's outputs). Statuses: 0 when every
// program ended with 0, none warned and every image gave files; 1 when a
// program failed or warned or an image gave nothing; 2 for wrong
// arguments, a refused folder, a missing program, an image that can't be
// read, or a result that can't be written.
#pragma once

#include "runner.hpp"

namespace msxrip {

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusRefused = 2;

// The whole program on the given runner: reports on stdout, its own
// messages (each beginning "msxrip: ") on stderr; returns the exit status.
int run(int argc, char** argv, Runner& runner);

}  // namespace msxrip
