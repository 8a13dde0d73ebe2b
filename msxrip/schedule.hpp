// The images' runs in order: one after another, or with msxrip -j several
// at once, each on a thread of its own with its own program running, and
// every image's report printed whole, in the order the images were given,
// exactly as one after another would print it. The observer hears of each
// image in that order too. A batch shows its progress on a terminal.
#pragma once

#include <vector>

#include "crew.hpp"
#include "image_run.hpp"
#include "inputs.hpp"
#include "observer.hpp"
#include "runner.hpp"

namespace msxrip {

// How many images run at once for -j `jobs` (0: as many as the host has
// processors): one where the runner allows no thread beside msxrip's own.
unsigned jobsAtOnce(unsigned jobs, const Runner& runner);

// Runs every image (each placed already, `checked[k]` what the look at
// image k's folder found) with up to `jobs` at once (0: as many as the
// host has processors), as the runner allows (one at a time unless it is
// concurrent); returns how each image ended, in their order. The images of a batch
// have folders of their own, so that each run holds its own folder's lock.
// Images run one after another share `crew`'s threads.
std::vector<ImageOutcome> runImages(const std::vector<Image>& images, const std::vector<Checked>& checked, unsigned jobs,
                               Runner& runner, Observer& observer, Crew& crew);

// The threads each image's run may use beside its program (to list its
// disks, to hash its files), with `jobs` images at once: the processors
// shared among them, rounded up so that none is left idle (-j 8 on fifteen
// gives each image two: one beside its program, and two to hash its files),
// at most kMostThreads; one where the runner allows no
// thread beside msxrip's own (the page's). Past eight, threads that open
// and close thousands of small files only wait on each other for the
// process's table of open files: on this project's bench host, an image's
// 5,104 files hash in 25 ms on one thread, 9 on four, 5 to 6 on eight and
// on fifteen alike, while every thread more costs its start and its end.
constexpr unsigned kMostThreads = 8;
unsigned threadsPerImage(const Runner& runner, std::size_t jobs);

}  // namespace msxrip
