#include "core/PastedDraw.h"

#include "core/NumberGroups.h"
#include "core/PastedGroups.h"

QStringList DrawFromText(const QString &text)
{
    const QStringList numbers = NumbersInText(text);
    if (numbers.size() < 2)
        return {};
    return numbers.mid(0, kNumbersPerGroup + 1);
}
