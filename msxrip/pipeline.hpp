// msxrip: the whole toolkit on one or more disk images.
//
//   msxrip [-o OUT] [-j N] [--force] [IMAGE...]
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
// programs, every image, every results folder (new or empty, up to date,
// or with --force holding exactly an earlier run's outputs; being written
// by no other run; inside no other results folder). The exit statuses are
// in status.hpp.
//
// The parts, one file a job: options (the command line), inputs (what a
// named input is), folders (results folders and the --force sweep),
// contents (what an image holds), image_run (one image's run), schedule
// (the images' runs in order, several at once with -j), say (every line
// msxrip prints), and run() here, which puts them in order.
#pragma once

#include "ask.hpp"
#include "observer.hpp"
#include "runner.hpp"
#include "status.hpp"

namespace msxrip {

// The whole program on the given runner: reports on stdout, its own
// messages (each beginning "msxrip: ") on stderr; returns the exit status.
// The observer hears of each step and image as it ends.
int run(int argc, char** argv, Runner& runner, Observer& observer);
// The same, putting its questions to `asker` (see ask.hpp).
int run(int argc, char** argv, Runner& runner, Observer& observer, Asker& asker);
// The same, with nobody observing.
int run(int argc, char** argv, Runner& runner);

}  // namespace msxrip
