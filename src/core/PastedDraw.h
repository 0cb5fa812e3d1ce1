#pragma once

#include <QString>
#include <QStringList>

// A draw read from a text as people copy it: an operator's results page, a
// newspaper, a text message, a spreadsheet row.
struct PastedDraw {
    QStringList drawn; // the drawn numbers from the first edit on, up to six
    QString bonus;     // empty: none given
    // numbers, but no one draw to be told among them: nothing is taken
    bool unclear = false;
};

// The draw in a text ("05 12 19 23 31 40 Bonus 07", "5-12-19-23-31-40 + 7",
// "Wednesday 10 December 2026, draw 3046: 05 12 19 23 31 40 Bonus 07"), each
// number as it stands. The draw is the numbers that stand together, apart
// from dates (with a month's name or in figures), draw numbers ("draw 3046",
// "Draw no. 3046"), amounts ("£2,400,000", "5.2 million") and ordinals; the
// bonus is the number after (or just before) "bonus" in any case or a "+",
// or else a seventh number standing with the six. One group of six numbers
// among others is the draw; a text that is one group alone gives its first
// six (fewer fill from the first edit) and a seventh as the bonus. Two
// groups that could each be the draw, or none, are unclear. Nothing at all
// for a text of fewer than two numbers (a paste of its own does for one).
PastedDraw DrawFromText(const QString &text);
