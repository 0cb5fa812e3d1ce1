/*
 * Turns pasted text into groups line by line: GroupsFromText splits on any line-break convention
 * and hands each line to fromCells when it holds a tab, else to fromWords, dropping lines that
 * give nothing. fromWords finds its numbers with NumbersInText, so any separators work, while
 * fromCells takes cells as they stand; both keep at most kNumbersPerGroup numbers.
 */
#include "core/PastedGroups.h"

#include "core/NumberGroups.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isNumber(QStringView cell)
{
    const QStringView trimmed = cell.trimmed();
    // Blanks around the digits are allowed; a sign, a point or any other character makes the cell
    // not a number.
    return !trimmed.isEmpty() && std::all_of(trimmed.begin(), trimmed.end(), isDigit);
}

bool isBlank(QStringView cell)
{
    return cell.trimmed().isEmpty();
}

std::optional<PastedGroup> fromCells(const QString &line)
{
    QStringList cells = line.split(u'\t');
    while (!cells.isEmpty() && isBlank(cells.last()))
        cells.removeLast();
    // A blank cell is not a number either, so it can be the name cell and give no name; cells
    // before the name cell are passed over: "1\tAnna\t5\t12" gives name "Anna" and numbers {"5",
    // "12"}.
    const auto nameAt = std::find_if(cells.cbegin(), cells.cend(), [](const QString &c) { return !isNumber(c); });
    PastedGroup group;
    qsizetype from = 0;
    if (nameAt != cells.cend()) {
        if (!isBlank(*nameAt))
            group.name = *nameAt;
        from = nameAt - cells.cbegin() + 1;
    }
    group.numbers = cells.mid(from, kNumbersPerGroup);
    // A row whose number cells hold no number, such as a header row or a row of blank cells, is no
    // group.
    if (std::none_of(group.numbers.cbegin(), group.numbers.cend(), [](const QString &c) { return isNumber(c); }))
        return std::nullopt;
    return group;
}

std::optional<PastedGroup> fromWords(const QString &line)
{
    qsizetype start = 0;
    // A digit right after a letter or another digit does not start the numbers, so "Team2 5 12"
    // starts at 5 with name "Team2".
    while (start < line.size() &&
           !(isDigit(line[start]) && (start == 0 || (!line[start - 1].isLetter() && !isDigit(line[start - 1])))))
        ++start;
    if (start == line.size())
        return std::nullopt;
    PastedGroup group;
    static const QRegularExpression end(QStringLiteral("[\\s:,;=-]+$"));
    // "Anna: 5, 12" gives the name "Anna"; an empty name leaves the group's own name alone.
    const QString name = line.left(start).remove(end).trimmed();
    if (!name.isEmpty())
        group.name = name;
    group.numbers = NumbersInText(QStringView(line).mid(start)).mid(0, kNumbersPerGroup);
    return group;
}

} // namespace

QStringList NumbersInText(QStringView text)
{
    QStringList numbers;
    for (qsizetype i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && isDigit(text[j]))
            ++j;
        numbers << text.mid(i, j - i).toString();
        i = j;
    }
    return numbers;
}

std::vector<PastedGroup> GroupsFromText(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    std::vector<PastedGroup> groups;
    for (const QString &line : text.split(lineBreak)) {
        const std::optional<PastedGroup> group = line.contains(u'\t') ? fromCells(line) : fromWords(line);
        if (group)
            groups.push_back(*group);
    }
    return groups;
}

int GroupLinesFrom(int first)
{
    // Both ends count: first 1 gives kGroupCount, first kGroupCount gives 1.
    return kGroupCount - first + 1;
}
