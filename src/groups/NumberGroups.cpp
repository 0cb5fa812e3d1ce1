/*
 * Builds and reads the numbers file. NameKey and NumberKey make every key; NumbersFileLines writes
 * them in a fixed order and NumbersFileText joins those lines. Both ReadNumbersFile overloads hand
 * fileKeys to ReadNameValues and assemble the result with contentOf. Writing and reading go
 * through the same two key functions, so a file this code writes reads back under the same keys.
 */
#include "groups/NumberGroups.h"

#include "ProductInfo.h"
#include "platform/Convert.h"
#include "platform/TextFile.h"

QString NameKey(int group)
{
    return QStringLiteral("Name%1").arg(group);
}

QString NumberKey(int group, int position)
{
    // Group 1 has no suffix, and later groups get a letter counted from 'a'. For example,
    // NumberKey(3, 4) gives "Number4b" and NumberKey(10, 6) gives "Number6i".
    QString key = QStringLiteral("Number%1").arg(position);
    if (group > 1)
        key += QChar(u'a' + (group - 2));
    return key;
}

QString MakersNotice()
{
    // shown in the About box too, where it must fit on one line
    return QString::fromUtf8(ProductInfo::MakersNotice);
}

QStringList NumbersFileLines(const GroupNameList &names, const GroupNumberRows &numbers, int32_t maxNumber)
{
    QStringList lines;
    // 2 lines for the notice, 10 groups of one name and 6 numbers (70 lines), and the LottoNumber
    // line: 73.
    lines.reserve(73);
    lines << QStringLiteral("Copyright=") << MakersNotice();
    for (int k = 1; k <= kGroupCount; ++k) {
        lines << NameKey(k) + u'=' + names[size_t(k - 1)];
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            lines << NumberKey(k, p) + u'=' + numbers[size_t(k - 1)][size_t(p - 1)];
    }
    lines << kLottoNumberKey + u'=' + IntToStr(maxNumber);
    return lines;
}

QString NumbersFileText(const GroupNameList &names, const GroupNumberRows &numbers, int32_t maxNumber)
{
    // join puts CR LF only between lines, so the text never ends with one.
    return NumbersFileLines(names, numbers, maxNumber).join(QStringLiteral("\r\n"));
}

namespace {

QStringList fileKeys()
{
    QStringList keys;
    for (int k = 1; k <= kGroupCount; ++k) {
        keys << NameKey(k);
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            keys << NumberKey(k, p);
    }
    keys << kLottoNumberKey;
    return keys;
}

NumbersFileContent contentOf(const QHash<QString, QString> &values)
{
    NumbersFileContent content;
    for (int k = 1; k <= kGroupCount; ++k) {
        // A missing key yields an empty QString through value(), so a short file still fills every
        // field.
        content.names[size_t(k - 1)] = values.value(NameKey(k));
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            content.numbers[size_t(k - 1)][size_t(p - 1)] = values.value(NumberKey(k, p));
    }
    content.lottoNumber = values.value(kLottoNumberKey);
    return content;
}

} // namespace

NumbersFileContent ReadNumbersFile(const QString &fileName)
{
    return contentOf(ReadNameValues(fileName, fileKeys()));
}

std::optional<NumbersFileContent> ReadNumbersFile(QIODevice &device)
{
    // A failed read of the device gives nullopt, and nothing is built.
    if (const auto values = ReadNameValues(device, fileKeys()))
        return contentOf(*values);
    return std::nullopt;
}
