/*
 * Draws six different numbers from 1 to maxNumber as decimal texts from the caller's random
 * source, redrawing any zero or repeat. Candidate works in 64 bits, so maxNumber + 1 cannot
 * overflow.
 */
#include "core/Draw.h"

#include "core/Exception.h"

#include <algorithm>

int32_t Candidate(int32_t r, int32_t maxNumber)
{
    return int32_t(int64_t(r) % (int64_t(maxNumber) + 1));
}

std::array<QString, kPickSize> DrawSet(int32_t maxNumber, const std::function<int32_t()> &random)
{
    // with fewer than six numbers to draw from the loop below never ends
    if (maxNumber < kPickSize)
        throw Exception(QStringLiteral("Cannot draw six different numbers from 1 to %1").arg(maxNumber));
    std::array<QString, kPickSize> set;
    for (size_t k = 0; k < set.size(); ++k) {
        QString text;
        do {
            // With maxNumber 49, r 100 gives 100 mod 50 = 0, so it is drawn again.
            text = QString::number(Candidate(random(), maxNumber));
        } while (text == u"0" ||
                 std::find(set.begin(), set.begin() + qsizetype(k), text) != set.begin() + qsizetype(k));
        set[k] = text;
    }
    return set;
}
