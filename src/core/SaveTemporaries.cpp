// The names of the writer's temporary files, which the clean-up knows.
#include "core/TextFile.h"

#include <algorithm>

namespace {

// ASCII letters and digits only, as the random tail of a temporary name holds; no locale is
// consulted.
bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

// The "XXXXXX" tail is overwritten with random characters by the writer; "save" is the default
// kind.
QByteArray SaveTemporaryTemplate(const QByteArray &baseName)
{
    return '.' + baseName + QByteArrayLiteral(".quillora-save-XXXXXX");
}

// Example: baseName "Numbers.txt" gives a 22-byte start, so only 33-byte entries like
// ".Numbers.txt.quillora-copy-a1B2c3" pass; any other length, prefix or tail gives None.
SaveTemporary SaveTemporaryKind(const QByteArray &entry, const QByteArray &baseName)
{
    const QByteArray start = '.' + baseName + QByteArrayLiteral(".quillora-");
    // the start, four letters of the kind, "-" and six letters or digits
    if (entry.size() != start.size() + 11 || !entry.startsWith(start) || entry[entry.size() - 7] != '-' ||
        !std::all_of(entry.end() - 6, entry.end(), isLetterOrDigit))
        return SaveTemporary::None;
    // The four letters right after the start, which the size check guarantees exist.
    const QByteArray kind = entry.mid(start.size(), 4);
    if (kind == "save")
        return SaveTemporary::Save;
    if (kind == "copy")
        return SaveTemporary::Copy;
    if (kind == "swap")
        return SaveTemporary::Swap;
    return SaveTemporary::None;
}

namespace {

QByteArray temporaryKindName(SaveTemporary kind)
{
    switch (kind) {
    case SaveTemporary::Copy:
        return QByteArrayLiteral("copy");
    case SaveTemporary::Swap:
        return QByteArrayLiteral("swap");
    case SaveTemporary::Save:
    // None falls back to "save" too.
    case SaveTemporary::None:
        break;
    }
    return QByteArrayLiteral("save");
}

} // namespace

QByteArray SaveTemporaryAs(const QByteArray &path, SaveTemporary kind)
{
    QByteArray renamed = path;
    // Counted from the end, so a path with a folder works: the four kind letters sit 11 bytes
    // before the end, ahead of "-" and six characters.
    renamed.replace(renamed.size() - 11, 4, temporaryKindName(kind));
    return renamed;
}

bool IsSaveTemporaryName(const QByteArray &entry, const QByteArray &baseName)
{
    return SaveTemporaryKind(entry, baseName) != SaveTemporary::None;
}
