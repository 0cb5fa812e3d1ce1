#pragma once

#include <cstdint>
#include <functional>

// The program's one random source: uniform integers from 0 to 2147483647,
// seeded once from the system's entropy, the first time it is used, and
// never reseeded, so each run draws a sequence of its own.
int32_t RandomInt();

// Tests fix the sequence: a seed of their own, or a source of their own (an
// empty function puts the generator back, where it had got to).
void SeedRandomSourceForTesting(uint32_t seed);
void SetRandomSourceForTesting(std::function<int32_t()> source);
