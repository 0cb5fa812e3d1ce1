#pragma once

#include "core/Exception.h"
#include "core/SaveCalls.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QList>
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
    // a wanted value held a byte of the 8-bit code page (no UTF-8)
    bool eightBit = false;
    // Where the name leads: the end of its chain of links (the name itself
    // when it is none), as the system gives it; and, for a plain file, the
    // file's device, inode and number of names.
    QByteArray leadsTo;
    quint64 device = 0;
    quint64 inode = 0;
    quint64 names = 0;
    // Unreadable: a folder, a pipe, a socket or a device stands in its place
    bool notAFile = false;
    // Unreadable: another program holds it open for writing, or shares it
    // with nobody (Windows), so what it holds is not known
    bool held = false;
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
// The same for a name as the system gives it.
NameValueRead ReadNameValuePath(const QByteArray &name, const QStringList &names, qsizetype maxValueLength,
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

// Whether the file at path (as the system gives it) is the one the caller
// decided on: asked with the name itself just before the new file is put in
// place, and with the temporary name of the file that was swapped out after.
using AsLooked = std::function<bool(const QByteArray &path)>;

// Replaces the file with the bytes, atomically: a new file is written beside
// it and put in its place only when every byte is on disk (a failing sync
// counts as a failed write), so a failure at any point leaves the old file
// whole. The new file gets the old one's owner, group, permissions, ACL and
// user.* extended attributes; when one of them cannot be copied the old file
// stays (a file system that has none is no failure). A new file made by
// root takes the owner and group of its folder. A link is written through to
// its target. The name is used as the system gives it: a relative one is
// resolved by the system, never through the current folder's name as text.
//
// Copies of the program never interleave their saves of one folder: from
// the final look (asLooked with the name) to the new file in place, the
// writer holds a lock on the folder (flock), waiting for it at most a
// second. Where the system can, the new file is swapped in with the old
// one (renameat2 RENAME_EXCHANGE), and the old one, now under a temporary
// name, is asked about: a file changed in between is swapped back. A file
// made since a look that found none is never replaced.
//
// Raises "Cannot create file <fileName>" when the new file cannot be made
// or put in place, the lock is not had in time, the file is not writable
// for the user (no write bit at all for root), or the name leads to
// something other than a file (a device must never be replaced); and
// "Stream write error" when not every byte could be written, or when the
// folder could not be synced after the rename (the new file is then in
// place, but a power cut may still bring the old one back). When asLooked
// answers false the old file stays, the new one is removed, and the answer
// is false (a file changed by another program during the write).
//
// rescueFirst, when given, allows a write in place where no new file can be
// made beside the file (a folder the user cannot write) or its owner cannot
// be given to one: it writes the bytes somewhere safe first and returns that
// copy's path, which is removed once the file is written and synced. When
// the write in place fails after it, InPlaceWriteError names the copy.
bool WriteFileAtomically(const QString &fileName, const QByteArray &bytes, const AsLooked &asLooked = {},
                         const std::function<QByteArray()> &rescueFirst = {});

// A write in place that failed: the file may be torn, the groups are in
// the copy rescueFirst made.
class InPlaceWriteError : public Exception {
public:
    InPlaceWriteError(const Exception &e, QByteArray copy) : Exception(e.Message(), e.Cause()), m_copy(std::move(copy))
    {
    }
    const QByteArray &Copy() const { return m_copy; }

private:
    QByteArray m_copy;
};

// The writer's temporary files, hidden beside the file they become and
// named so that no user gives a file such a name (six letters or digits at
// the end):
//   Save  ".<name>.quillora-save-XXXXXX": being written; removed when its
//         writer is gone
//   Copy  ".<name>.quillora-copy-XXXXXX": a complete side copy before it
//         gets its own name
//   Swap  ".<name>.quillora-swap-XXXXXX": a complete new file about to be
//         swapped in, or the old file just swapped out
// A Copy or Swap file whose writer is gone holds someone's groups: the
// clean-up makes it a side copy.
enum class SaveTemporary { None, Save, Copy, Swap };
QByteArray SaveTemporaryTemplate(const QByteArray &baseName);
SaveTemporary SaveTemporaryKind(const QByteArray &entry, const QByteArray &baseName);
bool IsSaveTemporaryName(const QByteArray &entry, const QByteArray &baseName);
// The same temporary file under the name of another kind (the same letters).
QByteArray SaveTemporaryAs(const QByteArray &path, SaveTemporary kind);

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

// The side copies of one second that are tried for a free name before the
// copy is given up: "Numbers (not saved … 2).txt" and on.
constexpr int kMostSideCopies = 999;

// How long a temporary file of a killed save must have been untouched
// before the clean-up removes it (a Save file), or, where the file system
// has no locks to tell, takes its writer for gone: a minute.
constexpr int kLeftoverSettledSeconds = 60;

// Tidies what a killed save left in the folder: only plain files of the
// writer's temporary names for baseName, and only those whose writer is gone
// (each writer holds a lock on its temporary file while it exists, whatever
// the clocks say), under the folder's lock. A Save file untouched for
// kLeftoverSettledSeconds is removed; a Copy or Swap file becomes a side copy under the first
// free name of copyName(its time, 1), (…, 2)... (never over a file that is
// there); without copyName it stays. Returns the side copies made. For the
// numbers file the folder is that of a link's target.
// A Save file that worthKeeping takes for a whole file of someone's groups
// (a save killed after its last byte) becomes a side copy too.
using CopyName = std::function<QByteArray(const QDateTime &when, int n)>;
using WorthKeeping = std::function<bool(const QByteArray &path)>;
QList<QByteArray> RemoveSaveLeftovers(const QByteArray &folder, const QByteArray &baseName,
                                      const CopyName &copyName = {}, const WorthKeeping &worthKeeping = {});
// The folder and name the writer works in for this file: a link's target's.
QByteArray WriterFolderOf(const QByteArray &fileName);
QByteArray WriterNameOf(const QByteArray &fileName);

// The folder and those above it, as the bytes say (mkdir -p, new parts
// only for the user). cause, when given: why not, as the system says.
bool MakeFolders(const QByteArray &folder, QString *cause = nullptr);

// Bytes to text: each valid UTF-8 sequence as UTF-8, every other byte on its
// own as Windows-1252 (overlong forms, encoded surrogates and values past
// U+10FFFF are not valid). A leading U+FEFF stays.
// eightBit, when given, is set when a byte was read so.
QString DecodeLocal8Bit(const QByteArray &bytes, bool *eightBit = nullptr);
// Text to bytes, for a file read in the 8-bit code page (eightBit): as
// Windows-1252 when every character has a byte there and the bytes read
// back as the text, so that an unchanged value comes back byte for byte;
// else, and for any other file, as UTF-8.
QByteArray EncodeLocal8Bit(const QString &text, bool eightBit);
