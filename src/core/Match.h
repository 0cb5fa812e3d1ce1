#pragma once

#include "core/NumberGroups.h"

#include <QString>

#include <array>

// a group's numbers, or the numbers drawn
using SixTexts = std::array<QString, kNumbersPerGroup>;

struct GroupMatch {
    std::array<bool, kNumbersPerGroup> matched{}; // by stored position
    int count = 0;
    bool holdsBonus = false;
};

// Numbers are texts and match only when identical ("05" is not "5"). A stored
// number counts once however many drawn numbers equal it; the bonus is held
// when it equals any stored number and never adds to the count.
GroupMatch MatchGroup(const SixTexts &stored, const SixTexts &drawn, const QString &bonus);

// Result lines: "<name>'s Number <position> has matched", "<name> has a BONUS number".
QString NumberMatchedLine(const QString &name, int position);
QString BonusLine(const QString &name);

// A group's total as shown beside its name: ten dashes for none, else the digit.
QString TotalCaption(int count);

// What a screen reader hears for a group's row of totals, from the captions
// it shows: "<name>: 3 matched, bonus YES", "<name>: 0 matched, no bonus", or
// "<name>: not checked yet" before the first check; a group without a name
// is called "Group <group>".
QString TotalRowName(int group, const QString &name, const QString &totalCaption, const QString &bonusCaption);

inline const QString kNoBonusCaption = QStringLiteral("----------");
inline const QString kBonusCaption = QStringLiteral("YES");
