/*
 * Builds the copied check as text: the draw line, the bonus line, a blank line, a header, one
 * tab-separated row per group, another blank line, then the result lines or "Results listed:
 * none". Every line, the last included, ends in LF.
 */
#include "core/CheckReport.h"

QString CheckReportText(const CheckRecord &check)
{
    QStringList lines;
    lines << QStringLiteral("This weeks lottery numbers: ") +
                 QStringList(check.drawn.begin(), check.drawn.end()).join(u", ");
    lines << QStringLiteral("Bonus number: ") + check.bonus;
    lines << QString() << QStringLiteral("Total correct per group (total, Bonus No'):");
    for (int k = 0; k < kGroupCount; ++k)
        lines << check.names[size_t(k)] + u'\t' + check.totals[size_t(k)] + u'\t' + check.bonusMarks[size_t(k)];
    lines << QString();
    if (check.resultLines.isEmpty())
        lines << QStringLiteral("Results listed: none");
    else
        lines << QStringLiteral("Results listed:") << check.resultLines;
    return lines.join(u'\n') + u'\n';
}
