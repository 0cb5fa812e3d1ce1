/*
 * Compares a group's six stored numbers with the six drawn and the bonus, and builds the result
 * texts shown for it. MatchGroup marks each stored position whose text appears anywhere among the
 * drawn, and TotalRowName reads a total back by matching it against TotalCaption's output.
 */
#include "core/Match.h"

#include <algorithm>

GroupMatch MatchGroup(const SixTexts &stored, const SixTexts &drawn, const QString &bonus)
{
    GroupMatch result;
    // Matching is exact text, and a stored text repeated in two positions counts twice.
    for (size_t k = 0; k < stored.size(); ++k) {
        if (std::find(drawn.begin(), drawn.end(), stored[k]) != drawn.end()) {
            result.matched[k] = true;
            ++result.count;
        }
    }
    result.holdsBonus = std::find(stored.begin(), stored.end(), bonus) != stored.end();
    return result;
}

QString NumberMatchedLine(const QString &name, int position)
{
    return name + QStringLiteral("'s Number %1 has matched").arg(position);
}

QString BonusLine(const QString &name)
{
    return name + QStringLiteral(" has a BONUS number");
}

QString TotalCaption(int count)
{
    // Zero shows as dashes and 3 as "3".
    return count == 0 ? QStringLiteral("----------") : QString::number(count);
}

QString TotalRowName(int group, const QString &name, const QString &totalCaption, const QString &bonusCaption)
{
    const QString who = name.isEmpty() ? QStringLiteral("Group %1").arg(group) : name;
    // A caption that no count from 0 to kNumbersPerGroup produces ends as "not checked yet".
    for (int count = 0; count <= kNumbersPerGroup; ++count) {
        if (totalCaption == TotalCaption(count)) {
            const QString bonus =
                bonusCaption == kBonusCaption ? QStringLiteral("bonus YES") : QStringLiteral("no bonus");
            return QStringLiteral("%1: %2 matched, %3").arg(who, QString::number(count), bonus);
        }
    }
    return who + QStringLiteral(": not checked yet");
}
