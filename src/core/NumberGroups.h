#pragma once

#include <QByteArray>
#include <QDateTime>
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

// A copy of groups that could not go into Numbers.txt, in its format, named
// so that renaming it to Numbers.txt restores them:
// "Numbers (not saved 2026-12-16 14.03.07).txt", then " 2" and on within
// the same second.
QString SideCopyName(const QDateTime &when, int n = 1);

// Where side copies go when the folder of Numbers.txt cannot take them:
// $XDG_STATE_HOME/quillora (when absolute), by default
// ~/.local/state/quillora, the home folder being HOME or, when that is
// unset, the password database's; all as the system gives them (bytes).
// Empty when there is no such folder but the root of the file system.
QByteArray SideCopyFallbackFolder();

// Writes the bytes under a side copy's name that is not taken (never over a
// file that exists), in the first of the folders that takes it; only the
// last one, the fallback, is made when missing (an empty one is passed over). The copy gets the owner and
// group of Numbers.txt. Returns its path as the system gives it (folder and
// name). Raises the last folder's error.
QByteArray WriteSideCopy(const QList<QByteArray> &folders, const QByteArray &bytes, const QDateTime &when);
