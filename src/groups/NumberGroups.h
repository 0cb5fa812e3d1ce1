#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

constexpr int kGroupCount = 10;
constexpr int kNumbersPerGroup = 6;

using GroupNameList = std::array<QString, kGroupCount>;
using GroupNumberRows = std::array<std::array<QString, kNumbersPerGroup>, kGroupCount>;

inline const QString kNumbersFileName = QStringLiteral("Numbers.txt");

// The keys in the numbers file: Name1..Name10; Number1..Number6 for group 1
// and the same followed by "a" (group 2) through "i" (group 10).
QString NameKey(int group);
QString NumberKey(int group, int position);
inline const QString kLottoNumberKey = QStringLiteral("LottoNumber");

// The maker's notice, line 2 of the file (it holds no "=").
QString MakersNotice();

// The 73 lines of the numbers file, in order.
QStringList NumbersFileLines(const GroupNameList &names, const GroupNumberRows &numbers, int32_t maxNumber);

// The whole file: the 73 lines with CR LF between them and none at the end.
QString NumbersFileText(const GroupNameList &names, const GroupNumberRows &numbers, int32_t maxNumber);

struct NumbersFileContent {
    GroupNameList names;
    GroupNumberRows numbers;
    QString lottoNumber; // the text after "LottoNumber=", empty when missing
};

// Reads the groups and the LottoNumber text of a numbers file; a key that is
// missing gives the empty text. Raises "Cannot open file <fileName>".
NumbersFileContent ReadNumbersFile(const QString &fileName);

// The same from an open device; nothing when a read fails.
std::optional<NumbersFileContent> ReadNumbersFile(QIODevice &device);
