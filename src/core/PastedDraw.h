#pragma once

#include <QString>
#include <QStringList>

// The draw in a text as the operator's page, a newspaper or a message gives
// it ("05 12 19 23 31 40 Bonus 07", "5-12-19-23-31-40 + 7"): its first seven
// numbers, each as it stands, for the six drawn numbers and then the bonus
// number; fewer fill the drawn numbers from the first. Empty when the text
// holds fewer than two numbers (a paste of its own does for one).
QStringList DrawFromText(const QString &text);
