#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// how many numbers a pick has
constexpr int kPickSize = 6;

// A candidate from 0 to maxNumber taken from a random value r in
// 0..2147483647: r mod (maxNumber + 1), without overflow at the top.
int32_t Candidate(int32_t r, int32_t maxNumber);

// Six different numbers from 1 to maxNumber as decimal texts, in the order
// drawn: a candidate that is 0 or already in the set is drawn again.
// Raises an error for a maxNumber under 6.
std::array<QString, kPickSize> DrawSet(int32_t maxNumber, const std::function<int32_t()> &random);
