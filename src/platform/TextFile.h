#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <optional>

// Reads a file of name=value lines and gives, for each wanted name, the value
// of the first line whose text before its first "=" equals the name without
// regard to case; names without such a line are absent from the result.
// Lines end at CR LF, a lone CR or a lone LF; a NUL byte ends the text; a
// UTF-8 byte order mark at the start is skipped. Each name and each value is
// read as UTF-8, or as Windows-1252 when it is not valid UTF-8.
// Only the lines that hold a wanted name are kept, so memory stays small
// whatever the file holds. Raises "Cannot open file <fileName>", also when
// the name leads to something other than a file (a folder, a pipe, a device).
QHash<QString, QString> ReadNameValues(const QString &fileName, const QStringList &names);

// The same over an open device, read to its end in whatever blocks it gives;
// nothing when a read fails.
std::optional<QHash<QString, QString>> ReadNameValues(QIODevice &device, const QStringList &names);

// Replaces the file with the bytes, atomically: a new file is written beside
// it and renamed over it only when every byte is on disk (a failing sync
// counts as a failed write), so a failure at any point leaves the old file
// whole. A link is written through to its target. Raises "Cannot create
// file <fileName>" when the new file cannot be made or put in place, or the
// name leads to something other than a file (a device must never be
// replaced), and "Stream write error" when not every byte could be written.
void WriteFileAtomically(const QString &fileName, const QByteArray &bytes);

// Lets tests make the next writes fail at one stage, as a full disk or a
// read-only folder would (root ignores file permissions).
enum class WriteFault { None, Create, Write, Replace };
void SetWriteFaultForTesting(WriteFault fault);

// Bytes to text: UTF-8 when valid, else Windows-1252. A leading U+FEFF stays.
QString DecodeLocal8Bit(const QByteArray &bytes);
