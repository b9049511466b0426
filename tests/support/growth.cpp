// growth.cpp - timing of one call at two input sizes (see growth.h).
#include "growth.h"

#include <algorithm>
#include <chrono>

namespace veskutil_test {

namespace {

const int kRuns = 5;

double bestSeconds(const std::function<void(long)>& work, long size)
{
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work(size);
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        best = run == 0 ? taken.count() : std::min(best, taken.count());
    }
    return best;
}

}  // namespace

double tenfoldGrowth(const std::function<void(long size)>& work, long size)
{
    const double small = bestSeconds(work, size);
    const double large = bestSeconds(work, 10 * size);
    return large / std::max(small, 1e-9);
}

}  // namespace veskutil_test
