#include "core/NumberGroups.h"

#include "ProductInfo.h"
#include "core/Convert.h"
#include "core/Exception.h"
#include "core/TextFile.h"

const QStringList &NumbersFileKeys()
{
    // Built once, on the first call: 10 groups of a name and six numbers, then LottoNumber, 71
    // keys in all.
    static const QStringList keys = [] {
        QStringList all;
        for (int k = 1; k <= kGroupCount; ++k) {
            all << NameKey(k);
            for (int p = 1; p <= kNumbersPerGroup; ++p)
                all << NumberKey(k, p);
        }
        all << kLottoNumberKey;
        return all;
    }();
    return keys;
}

QString NameKey(int group)
{
    return QStringLiteral("Name%1").arg(group);
}

QString NumberKey(int group, int position)
{
    // Group 1 has no suffix, and groups 2 to 10 add 'a' to 'i': NumberKey(3, 4) is "Number4b".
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
    // 2 opening lines, 70 group lines and the LottoNumber line.
    lines.reserve(73);
    lines << QStringLiteral("Copyright=") << MakersNotice();
    for (int k = 1; k <= kGroupCount; ++k) {
        // Groups are numbered from 1 in the keys but stored from index 0.
        lines << NameKey(k) + u'=' + names[size_t(k - 1)];
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            lines << NumberKey(k, p) + u'=' + numbers[size_t(k - 1)][size_t(p - 1)];
    }
    lines << kLottoNumberKey + u'=' + IntToStr(maxNumber);
    return lines;
}

QString NumbersFileText(const GroupNameList &names, const GroupNumberRows &numbers, int32_t maxNumber)
{
    return NumbersFileLines(names, numbers, maxNumber).join(QStringLiteral("\r\n"));
}

namespace {

NumbersFileContent contentOf(const QHash<QString, QString> &values)
{
    NumbersFileContent content;
    for (int k = 1; k <= kGroupCount; ++k) {
        content.names[size_t(k - 1)] = values.value(NameKey(k));
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            content.numbers[size_t(k - 1)][size_t(p - 1)] = values.value(NumberKey(k, p));
    }
    content.lottoNumber = values.value(kLottoNumberKey);
    return content;
}

// The 73 lines of the file at their longest: a longer file cannot load, and
// is refused before more of it is read.
const qint64 kMaxFileBytes = MaxFileBytes(3 + kGroupCount * (1 + kNumbersPerGroup), kMaxValueLength);

// 32767 as 32,767: easier to read in a sentence
QString grouped(qsizetype n)
{
    QString digits = QString::number(n);
    // Commas go in from the right, so positions still to be visited do not move: "1234567" becomes
    // "1234,567" at i = 4, then "1,234,567" at i = 1. A number of three digits or fewer is left as
    // it is.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

NumbersFileLook lookOf(const NameValueRead &read, const QString &fileName)
{
    NumbersFileLook look;
    look.leadsTo = read.leadsTo;
    look.notAFile = read.notAFile;
    look.eightBit = read.eightBit;
    look.held = read.held;
    // The reader keeps only the first line for each key, so a repeated key cannot make the count
    // reach 71 when another key is absent.
    look.whole = read.values.size() == NumbersFileKeys().size();
    switch (read.result) {
    case NameValueRead::Result::Missing:
        look.state = NumbersFileLook::State::Missing;
        break;
    case NameValueRead::Result::Unreadable:
        look.state = NumbersFileLook::State::Unreadable;
        break;
    case NameValueRead::Result::TooLong:
        look.state = NumbersFileLook::State::Refused;
        // A line of 0 is taken as the whole file passing its limit, with the length being the
        // system's size or negative when it is not known. Otherwise an empty name means the line
        // itself ran over, and a negative length means a value was stopped before its end.
        if (read.line == 0 && read.length < 0)
            look.problem = QStringLiteral("%1 was not loaded: it is longer than %2 bytes, the most it may hold.")
                               .arg(fileName, grouped(kMaxFileBytes));
        else if (read.line == 0)
            look.problem = QStringLiteral("%1 was not loaded: it is %2 bytes long, and it may hold at most %3 bytes.")
                               .arg(fileName, grouped(read.length), grouped(kMaxFileBytes));
        else if (read.name.isEmpty())
            look.problem =
                QStringLiteral("%1 was not loaded: line %2 is longer than %3 bytes, the most a line may hold.")
                    .arg(fileName, grouped(read.line), grouped(MaxLineBytes(kMaxValueLength)));
        else if (read.length < 0)
            look.problem =
                QStringLiteral(
                    "%1 was not loaded: the value of %2 is longer than %3 characters, the most a value may hold.")
                    .arg(fileName, read.name, grouped(kMaxValueLength));
        else
            look.problem = QStringLiteral("%1 was not loaded: the value of %2 is %3 characters long, and a value may "
                                          "hold at most %4.")
                               .arg(fileName, read.name, grouped(read.length), grouped(kMaxValueLength));
        break;
    case NameValueRead::Result::Read:
        look.state = NumbersFileLook::State::Read;
        // Only a Read look carries content and a fingerprint; the other states leave them empty.
        look.content = contentOf(read.values);
        look.fingerprint = read.fingerprint;
        break;
    }
    return look;
}

} // namespace

NumbersFileLook LookAtNumbersFile(const QString &fileName)
{
    return lookOf(ReadNameValueFile(fileName, NumbersFileKeys(), kMaxValueLength, kMaxFileBytes), fileName);
}

NumbersFileLook LookAtNumbersPath(const QByteArray &path)
{
    // A raw path has no display name, so any message names the file by kNumbersFileName.
    return lookOf(ReadNameValuePath(path, NumbersFileKeys(), kMaxValueLength, kMaxFileBytes), kNumbersFileName);
}

NumbersFileLook ReadNumbersFile(QIODevice &device)
{
    return lookOf(ReadNameValues(device, NumbersFileKeys(), kMaxValueLength, kMaxFileBytes), kNumbersFileName);
}

NumbersFileContent ReadNumbersFile(const QString &fileName)
{
    const NumbersFileLook look = LookAtNumbersFile(fileName);
    // A refusal raises its own sentence; Missing and Unreadable both give "Cannot open file".
    if (look.state == NumbersFileLook::State::Refused)
        throw Exception(look.problem);
    if (look.state != NumbersFileLook::State::Read)
        throw Exception(QStringLiteral("Cannot open file %1").arg(fileName));
    return look.content;
}
