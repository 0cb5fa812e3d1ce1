#include "core/Random.h"

#include <QRandomGenerator>

#include <random>

namespace {

std::mt19937 &generator()
{
    // A fixed seed made every run's first pick the same: a roll draws a set
    // every tick of a precise timer, so the sets a roll draws do not vary.
    static std::mt19937 g(QRandomGenerator::system()->generate());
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

void SeedRandomSourceForTesting(uint32_t seed)
{
    generator().seed(seed);
}

void SetRandomSourceForTesting(std::function<int32_t()> source)
{
    replacement() = std::move(source);
}
