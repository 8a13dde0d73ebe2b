// msxrip's exit statuses and what each means, in one table: the code
// returns these constants, and --help is written from the table, so that
// neither can lose a case the other has.
#pragma once

#include <cstddef>

namespace msxrip {

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusRefused = 2;

struct StatusMeaning {
    int status;
    const char* when;  // follows the status in --help: "0 when ..."
};

constexpr StatusMeaning kStatusTable[] = {
    {kStatusOk, "when every program ended with 0, none warned and every image gave files"},
    {kStatusFailed, "when a program failed or warned, or an image gave nothing"},
    {kStatusRefused,
     "for wrong arguments, an input that is no game disk image, a refused folder, a missing program, an image "
     "that can't be read, or a result that can't be written"},
};

}  // namespace msxrip
