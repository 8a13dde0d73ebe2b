// The images' runs in order: one after another, or with msxrip -j several
// at once, each on a thread of its own with its own program running, and
// every image's report printed whole, in the order the images were given,
// exactly as one after another would print it. The observer hears of each
// image in that order too. A batch shows its progress on a terminal.
#pragma once

#include <vector>

#include "image_run.hpp"
#include "inputs.hpp"
#include "observer.hpp"
#include "runner.hpp"

namespace msxrip {

// Runs every image (each placed already, `checked[k]` what the look at
// image k's folder found) with up to `jobs` at once (0: as many as the
// host has processors), as the runner allows (one at a time unless it is
// concurrent); returns how each image ended, in their order. The images of a batch
// have folders of their own, so that each run holds its own folder's lock.
std::vector<ImageOutcome> runImages(const std::vector<Image>& images, const std::vector<Checked>& checked, unsigned jobs,
                               Runner& runner, Observer& observer);

// The threads each image's run may use beside its program (to list its
// disks, to hash its files), with `jobs` images at once: the processors
// shared among them; one where the runner allows no thread beside msxrip's
// own (the page's).
unsigned threadsPerImage(const Runner& runner, std::size_t jobs);

}  // namespace msxrip
