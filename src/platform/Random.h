#pragma once

#include <cstdint>
#include <functional>

// The program's one random source: uniform integers from 0 to 2147483647,
// seeded with 1 when the program starts and never reseeded, so every run
// draws the same sequence.
int32_t RandomInt();

// Tests put a source of their own in place (an empty function restores the
// generator, seeded with 1 again).
void SetRandomSourceForTesting(std::function<int32_t()> source);
