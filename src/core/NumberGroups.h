#pragma once

#include <QByteArray>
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

// The most characters a value of the file may hold, loaded or typed: a
// single-line edit's classic limit, so that any file a program of this kind
// wrote still loads. Characters are code points: an emoji counts once.
constexpr int kMaxValueLength = 32767;

// The keys in the numbers file: Name1..Name10; Number1..Number6 for group 1
// and the same followed by "a" (group 2) through "i" (group 10).
QString NameKey(int group);
QString NumberKey(int group, int position);
inline const QString kLottoNumberKey = QStringLiteral("LottoNumber");
// The 70 group keys, group by group (name, then positions 1 to 6), and
// LottoNumber.
const QStringList &NumbersFileKeys();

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

// What a look at the numbers file found.
struct NumbersFileLook {
    enum class State {
        Missing,
        Unreadable, // there, but cannot be opened or read, or no plain file
        Refused,    // a value or a line past the limit: nothing loaded
        Read,
    };
    State state = State::Missing;
    NumbersFileContent content;
    QByteArray fingerprint; // Read: of every byte of the file
    QString problem;        // Refused: a sentence for the user
    // where the name leads (the end of its links), as the system gives it
    QByteArray leadsTo;
    bool notAFile = false; // Unreadable: a folder, a pipe or a device in its place
    bool held = false;     // Unreadable: another program holds it open for writing, or shares it with nobody
    bool whole = false;    // Read: every key of the file is there
    bool eightBit = false; // Read: a value in the 8-bit code page, to be written back so
};

NumbersFileLook LookAtNumbersFile(const QString &fileName);
// The same for a path as the system gives it.
NumbersFileLook LookAtNumbersPath(const QByteArray &path);
// The same from an open device (Missing is never the answer).
NumbersFileLook ReadNumbersFile(QIODevice &device);

// Reads the groups and the LottoNumber text of a numbers file; a key that is
// missing gives the empty text. Raises "Cannot open file <fileName>", or the
// refusal's sentence.
NumbersFileContent ReadNumbersFile(const QString &fileName);
