// growth.cpp - timing of one call at two input sizes (see growth.h).
#include "growth.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace veskutil_test {

namespace {

const int kRuns = 7;

double secondsOf(const std::function<std::function<void()>(long)>& prepare, long size)
{
    const std::function<void()> work = prepare(size);
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    return taken.count();
}

}  // namespace

double tenfoldGrowth(const std::function<void(long size)>& work, long size)
{
    return tenfoldGrowthOfPrepared([&](long n) { return [&work, n] { work(n); }; }, size);
}

// The two sizes take turns, so that a busy spell of the machine slows both alike.
double tenfoldGrowthOfPrepared(const std::function<std::function<void()>(long size)>& prepare,
                               long size)
{
    double small = std::numeric_limits<double>::max();
    double large = std::numeric_limits<double>::max();
    for (int run = 0; run < kRuns; ++run) {
        small = std::min(small, secondsOf(prepare, size));
        large = std::min(large, secondsOf(prepare, 10 * size));
    }
    return large / std::max(small, 1e-9);
}

std::string repeatedText(const char* unit, long count)
{
    std::string text;
    for (long i = 0; i < count; ++i)
        text += unit;
    return text;
}

}  // namespace veskutil_test
