#pragma once

#include "core/Match.h"
#include "core/NumberGroups.h"

#include <QStringList>

// What one check showed, kept from its click so that it can be copied out
// after the draw was edited.
struct CheckRecord {
    SixTexts drawn;
    QString bonus;
    GroupNameList names;                         // as the result lines carry them
    std::array<QString, kGroupCount> totals;     // the captions beside the names
    std::array<QString, kGroupCount> bonusMarks; // "YES" or the dashes
    QStringList resultLines;
};

// The check as plain text to paste into a message or a mail: the draw,
// a row "name<TAB>total<TAB>bonus" for each group as the Check page shows
// it, then the result lines; lines end in LF.
QString CheckReportText(const CheckRecord &check);
