#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <optional>

// What reading a file of name=value lines gave.
struct NameValueRead {
    enum class Result {
        Read,       // the values are all there
        Missing,    // no file of that name
        Unreadable, // it exists but could not be read, or is no plain file
        TooLong,    // a line or a wanted value is past the limit: nothing is kept
    };
    Result result = Result::Read;
    QHash<QString, QString> values;
    // SHA-256 of the bytes read, up to and including a NUL that ends the text
    QByteArray fingerprint;
    // TooLong: the line (from 1), the wanted name whose value is too long
    // (empty for any other line), and the value's length in characters, or
    // -1 when reading stopped before its end
    qsizetype line = 0;
    QString name;
    qsizetype length = -1;
};

// Reads a file of name=value lines and gives, for each wanted name, the value
// of the first line whose text before its first "=" equals the name without
// regard to case; names without such a line are absent from the result.
// Lines end at CR LF, a lone CR or a lone LF; a NUL byte ends the text; a
// UTF-8 byte order mark at the start is skipped. Each name and each value is
// decoded by DecodeLocal8Bit. A wanted value may hold at most maxValueLength
// characters, and no line may be longer than such a value can be in bytes
// after a name: past that, reading stops and the file gives TooLong. So
// memory and time stay small whatever the file holds. A name that leads to
// something other than a file (a folder, a pipe, a device) is Unreadable.
NameValueRead ReadNameValueFile(const QString &fileName, const QStringList &names, qsizetype maxValueLength);

// The same over an open device, read to its end in whatever blocks it gives;
// Unreadable when a read fails.
NameValueRead ReadNameValues(QIODevice &device, const QStringList &names, qsizetype maxValueLength);

// The longest line, in bytes, that a value of maxValueLength characters
// after a name can take.
qsizetype MaxLineBytes(qsizetype maxValueLength);

// Replaces the file with the bytes, atomically: a new file is written beside
// it and renamed over it only when every byte is on disk (a failing sync
// counts as a failed write), so a failure at any point leaves the old file
// whole. The new file gets the old one's owner, group and permissions where
// the process may set them. A link is written through to its target. Raises
// "Cannot create file <fileName>" when the new file cannot be made or put in
// place, or the name leads to something other than a file (a device must
// never be replaced), and "Stream write error" when not every byte could be
// written, or when the folder could not be synced after the rename (the new
// file is then in place, but a power cut may still bring the old one back).
void WriteFileAtomically(const QString &fileName, const QByteArray &bytes);

// Removes what a killed WriteFileAtomically of this file left beside it:
// only the writer's own temporary names ("<name>.XXXXXX", six letters or
// digits), only plain files, and only those untouched for a minute, so that
// another program's save in progress is left alone.
void RemoveSaveLeftovers(const QString &fileName);

// Lets tests make the next writes fail at one stage, as a full disk or a
// read-only folder would, without changing the file system.
enum class WriteFault { None, Create, Write, Replace, SyncFolder };
void SetWriteFaultForTesting(WriteFault fault);

// Bytes to text: each valid UTF-8 sequence as UTF-8, every other byte on its
// own as Windows-1252 (overlong forms, encoded surrogates and values past
// U+10FFFF are not valid). A leading U+FEFF stays.
QString DecodeLocal8Bit(const QByteArray &bytes);
