#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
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
    // of every byte of the file, also those after a NUL that ends the text
    QByteArray fingerprint;
    // TooLong: the line (from 1), the wanted name whose value is too long
    // (empty for any other line), and the value's length in characters, or
    // -1 when reading stopped before its end. Line 0: the file is longer
    // than MaxFileBytes, and length is its size in bytes (-1: not known).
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
// after a name: past that, reading stops and the file gives TooLong. A file
// longer than maxFileBytes (when given) is TooLong too, and is read no
// further than that: a sparse tail of gigabytes after a NUL is neither read
// nor fingerprinted. So memory and time stay small whatever the file holds.
// A name that leads to
// something other than a file (a folder, a pipe, a device) is Unreadable.
NameValueRead ReadNameValueFile(const QString &fileName, const QStringList &names, qsizetype maxValueLength,
                                qint64 maxFileBytes = -1);

// The fingerprint the reader gives a file of these bytes: a 128-bit hash,
// quick enough to take of every byte of a large file.
QByteArray FingerprintOf(const QByteArray &bytes);

// The same over an open device, read to its end in whatever blocks it gives;
// Unreadable when a read fails.
NameValueRead ReadNameValues(QIODevice &device, const QStringList &names, qsizetype maxValueLength,
                             qint64 maxFileBytes = -1);

// The longest line, in bytes, that a value of maxValueLength characters
// after a name can take.
qsizetype MaxLineBytes(qsizetype maxValueLength);
// The longest file of that many such lines, with a byte order mark and a
// line break after each.
qint64 MaxFileBytes(qsizetype lines, qsizetype maxValueLength);

// Replaces the file with the bytes, atomically: a new file is written beside
// it and renamed over it only when every byte is on disk (a failing sync
// counts as a failed write), so a failure at any point leaves the old file
// whole. The new file gets the old one's owner, group, permissions, ACL and
// user.* extended attributes where the process may set them. A link is
// written through to its target. The name is used as the system gives it:
// a relative one is resolved by the system, never through the current
// folder's name as text. Raises "Cannot create file <fileName>" when the new
// file cannot be made or put in place, or the name leads to something other
// than a file (a device must never be replaced), and "Stream write error"
// when not every byte could be written, or when the folder could not be
// synced after the rename (the new file is then in place, but a power cut
// may still bring the old one back). stillAsLooked, when given, is asked
// once the new file is complete, just before it is put in place: when it
// answers false the old file stays, the new one is removed, and the answer
// is false (a file changed by another program during the write).
bool WriteFileAtomically(const QString &fileName, const QByteArray &bytes,
                         const std::function<bool()> &stillAsLooked = {});

// The writer's temporary files are ".<name>.quillora-save-XXXXXX" (six
// letters or digits) beside the file they become: hidden, and a name no
// user gives a file.
QByteArray SaveTemporaryTemplate(const QByteArray &baseName);
bool IsSaveTemporaryName(const QByteArray &entry, const QByteArray &baseName);

// Writes the bytes into a new file in the folder, under the first name that
// nameFor(1), nameFor(2), ... up to nameFor(tries) gives that is not taken.
// A name that exists, even for an instant, is never replaced: the file is
// written under a temporary name and linked to its own name, which fails
// instead of replacing. The new file gets the owner and group of ownerLike
// (or, when that is missing, of its folder) where the process may set them.
// Returns the name used; raises "Cannot create file <first name>" or
// "Stream write error".
QByteArray WriteNewFile(const QByteArray &folder, const std::function<QByteArray(int)> &nameFor, int tries,
                        const QByteArray &bytes, const QByteArray &ownerLike);

// Removes what a killed save left: in each folder, the names of
// SaveTemporaryTemplate(baseName) only, only plain files, and only those
// untouched for a minute, so that another program's save in progress is
// left alone. For the numbers file the folder is that of a link's target.
void RemoveSaveLeftovers(const QByteArray &folder, const QByteArray &baseName);
// The folder and name the writer works in for this file: a link's target's.
QByteArray WriterFolderOf(const QByteArray &fileName);
QByteArray WriterNameOf(const QByteArray &fileName);

// Lets tests make the next writes fail at one stage, as a full disk or a
// read-only folder would, without changing the file system.
enum class WriteFault { None, Create, Write, Replace, SyncFolder };
void SetWriteFaultForTesting(WriteFault fault);
// Called before each step of every write with the step it is about to take
// (the values of WriteFault but None); returning true fails that step as the
// fault would, throwing stands for the program being killed there.
using WriteStepHook = std::function<bool(WriteFault step)>;
void SetWriteStepHookForTesting(WriteStepHook hook);

// Bytes to text: each valid UTF-8 sequence as UTF-8, every other byte on its
// own as Windows-1252 (overlong forms, encoded surrogates and values past
// U+10FFFF are not valid). A leading U+FEFF stays.
QString DecodeLocal8Bit(const QByteArray &bytes);
