// growth.h - how the running time of one call grows with its input, for tests that show a
// call is not quadratic.  Measured as a ratio within one run, so the machine's speed drops
// out; each size takes the best of several runs, so that a busy machine only makes the
// ratio noisier, never a single slow run decisive.
#ifndef VESKUTIL_TEST_GROWTH_H
#define VESKUTIL_TEST_GROWTH_H

#include <functional>
#include <string>

namespace veskutil_test {

// The best time of work(10 * size) over the best time of work(size).  Linear work gives
// about 10, quadratic work about 100; tests expect less than kMostLinearGrowth.  Sizes whose
// small run takes a few milliseconds keep the ratio clear of timer and cache effects.
double tenfoldGrowth(const std::function<void(long size)>& work, long size);

// The same for a call whose input takes making: prepare(size) makes it, untimed, and
// returns the call that is timed.
double tenfoldGrowthOfPrepared(const std::function<std::function<void()>(long size)>& prepare,
                               long size);

// The highest growth taken as linear: halfway between linear (10) and quadratic (100) on a
// scale of factors, so that a loaded machine, which slows the larger run's memory traffic
// more than the smaller run's, pushes neither across it (linear work has been seen at 26).
const double kMostLinearGrowth = 32.0;

// Units of repeated text for the smaller of the two sizes: large enough that neither size
// fits the fastest caches, where a small input alone would run at another speed.
const long kGrowthTextUnits = 100000;

// A text of count copies of unit, the input of most growth tests.
std::string repeatedText(const char* unit, long count);

}  // namespace veskutil_test

#endif
