// CORVANE_PATH_LOOP marks the functions a Monte Carlo path runs on every date: the
// tape's records and sweep, the model's steps and answers, the planned sums and the
// exposures' sums. g++ lays such functions side by side, so the loop's code stays
// in the instruction cache instead of lying spread among the set-up code of the
// files it is written in.
#pragma once

#define CORVANE_PATH_LOOP [[gnu::hot]]
