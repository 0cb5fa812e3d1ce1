/*
 * Serves RandomInt from a Mersenne Twister made on first use and seeded with 1, unless a test
 * source is installed; clearing that source reseeds the generator, so draws start over.
 */
#include "platform/Random.h"

#include <random>

namespace {

std::mt19937 &generator()
{
    static std::mt19937 g(1);
    return g;
}

std::function<int32_t()> &replacement()
{
    static std::function<int32_t()> f;
    return f;
}

} // namespace

int32_t RandomInt()
{
    if (replacement())
        return replacement()();
    // 32 uniform bits, top 31 kept
    return int32_t(generator()() >> 1);
}

void SetRandomSourceForTesting(std::function<int32_t()> source)
{
    replacement() = std::move(source);
    if (!replacement())
        generator().seed(1);
}
