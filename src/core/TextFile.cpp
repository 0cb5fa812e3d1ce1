// The save of the numbers file, the side copy and the clean-up of what a
// killed save left, written once over the file-system calls of FileSystem.h
// (each system's in its own file).
#include "core/TextFile.h"

#include "core/Exception.h"
#include "core/FileSystem.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace {

// A lock is waited for this long at most: a copy holds one only for the
// steps of one save that must not meet another's, and a close with nobody
// to answer (the end of a session) must still end in time.
constexpr int kLockWaitMs = 1000;

// Names tried for a temporary file before the folder is taken to refuse.
constexpr int kTemporaryNameTries = 100;

bool locked(fs::Locked lock)
{
    return lock == fs::Locked::Held || lock == fs::Locked::NoLocks;
}

// A fresh temporary name of the writer's for the file in the folder (the
// kind's letters, six random letters or digits at the end).
QByteArray freshTemporary(const QByteArray &folder, const QByteArray &baseName, SaveTemporary kind)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray path = fs::inFolder(folder, SaveTemporaryTemplate(baseName));
    for (qsizetype i = path.size() - 6; i < path.size(); ++i)
        path[i] = kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
    return kind == SaveTemporary::Save ? path : SaveTemporaryAs(path, kind);
}

// A file of the writer's own that is given up: closed and removed, the
// failure kept for the error that follows.
void discard(fs::File &file)
{
    const fs::Error error = fs::lastError();
    file.close();
    fs::remove(file.path());
    fs::setLastError(error);
}

// A new file under the writer's temporary name in the folder, held (so the
// clean-up sees its writer alive) for as long as it is open; not open when
// it cannot be made (the last error says why).
fs::File createTemporary(const QByteArray &folder, const QByteArray &baseName)
{
    if (fs::stepFails(WriteFault::Create))
        return {};
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        fs::File made = fs::createExclusive(freshTemporary(folder, baseName, SaveTemporary::Save), true);
        if (made.isOpen() || fs::lastError().fault != fs::Fault::Exists)
            return made;
    }
    fs::setLastError(fs::errorOf(fs::Fault::Exists));
    return {};
}

// Writes and syncs the temporary file, which stays open (and held); it is
// removed on failure.
bool fillTemporary(fs::File &file, const QByteArray &bytes)
{
    if (!fs::stepFails(WriteFault::Write) && fs::writeAll(file, bytes) && fs::sync(file))
        return true;
    discard(file);
    return false;
}

// The writer's errors, each with the system's reason for standard error:
// the file could not be made or put in place, or not every byte of it is
// surely on disk.
Exception cannotCreateFile(const QString &fileName, const fs::Error &error = fs::lastError())
{
    return Exception(QStringLiteral("Cannot create file %1").arg(fileName), fs::describe(error));
}

Exception cannotCreateFile(const QString &fileName, fs::Fault fault)
{
    return cannotCreateFile(fileName, fs::errorOf(fault));
}

Exception streamWriteError(const fs::Error &error = fs::lastError())
{
    return Exception(QStringLiteral("Stream write error"), fs::describe(error));
}

// A temporary file given up because the file could not be made or put in
// place: the error to raise.
Exception givenUp(fs::File &temporary, const QString &fileName)
{
    discard(temporary);
    return cannotCreateFile(fileName);
}

// The copy made to safety before a write in place, not needed any more;
// the failure kept for the error that follows.
void dropRescue(const QByteArray &copy)
{
    const fs::Error error = fs::lastError();
    fs::remove(copy);
    fs::syncFolder(fs::folderOf(copy));
    fs::setLastError(error);
}

// One save of WriteFileAtomically, a method for each step of its protocol;
// the members are what one step leaves for the next. The folder's lock is
// declared after the temporary file, so that a save ended early gives the
// lock back before its temporary file is closed.
class AtomicWrite {
public:
    // How the new file's putting in place ended: in place; not, because the
    // file changed since it was looked at (the caller decides again); or not,
    // because no rename can replace this file (written in place instead).
    enum class Placed { Done, Changed, Pinned };

    AtomicWrite(const QString &fileName, const QByteArray &bytes, const AsLooked &asLooked,
                const std::function<QByteArray()> &rescueFirst)
        : m_fileName(fileName), m_name(QFile::encodeName(fileName)), m_bytes(bytes), m_asLooked(asLooked),
          m_rescueFirst(rescueFirst)
    {
    }

    void lookAtOldFile();
    bool makeTemporary();
    bool keepOldFilesOwner();
    void writeTemporary();
    void lockFolder();
    Placed putInPlace();
    void finish();
    bool writeInPlace();

private:
    Placed putFirstFile();
    Placed swapIn();
    Placed checkSwappedOut();
    void swapBack();
    Placed replaceByRename();
    Placed notPlaced();
    QByteArray rescueBeforeWriting();
    bool openFileLookedAt(fs::File &file, const QByteArray &copy);
    void overwrite(fs::File &file, const QByteArray &copy);

    const QString &m_fileName;
    const QByteArray m_name;
    const QByteArray &m_bytes;
    const AsLooked &m_asLooked;
    const std::function<QByteArray()> &m_rescueFirst;
    QByteArray m_target; // where the name leads
    QByteArray m_folder; // the target's, where the temporary file is made
    fs::Look m_old;
    bool m_replacing = true; // a file was there at the first look
    fs::Error m_refusal;     // why no new file can take its place
    fs::File m_temporary;
    fs::Identity m_ours; // the new file's, to know it wherever it went
    fs::FolderLock m_lock;
};

// What the name leads to, before anything is made: only a plain file the
// user may write is replaced, and only a name that leads to nothing makes a
// first file.
void AtomicWrite::lookAtOldFile()
{
    m_target = fs::followLinks(m_name);
    if (!fs::lookThrough(m_target, m_old)) {
        // a look that could not be made tells nothing (the file may be read-only)
        if (fs::lastError().fault != fs::Fault::NotThere)
            throw cannotCreateFile(m_fileName);
        m_replacing = false;
    }
    // the new file would take the place of whatever the name leads to (a
    // device must never be replaced)
    if (m_replacing && m_old.kind != fs::Look::Kind::File)
        throw cannotCreateFile(m_fileName,
                               m_old.kind == fs::Look::Kind::Folder ? fs::Fault::IsFolder : fs::Fault::NotAFile);
    // a file its owner made read-only is not the program's to replace
    if (m_replacing && !fs::mayReplace(m_target, m_old))
        throw cannotCreateFile(m_fileName);
    m_folder = fs::folderOf(m_target);
}

// The new file beside the target, under a name the clean-up knows. False
// when the folder refuses it but the file itself may still be written.
bool AtomicWrite::makeTemporary()
{
    m_temporary = createTemporary(m_folder, fs::nameOf(m_target));
    if (m_temporary.isOpen()) {
        if (!fs::identity(m_temporary, m_ours))
            throw givenUp(m_temporary, m_fileName);
        return true;
    }
    if (m_replacing && m_rescueFirst && fs::lastError().fault == fs::Fault::Denied) {
        m_refusal = fs::lastError();
        return false;
    }
    throw cannotCreateFile(m_fileName);
}

// The new file is to be the old one to its user: owner, group, permissions,
// ACL and attributes (root's first file in a user's folder is the user's).
// False when the folder keeps the owner from being given, so that only a
// write in place keeps the file the user's.
bool AtomicWrite::keepOldFilesOwner()
{
    if (!m_replacing) {
        fs::Look folder;
        if (fs::ownsEveryFile() && (!fs::lookThrough(m_folder, folder) || !fs::giveOwner(m_temporary, folder)))
            throw givenUp(m_temporary, m_fileName);
        return true;
    }
    if (!fs::giveOwner(m_temporary, m_old)) {
        if (m_rescueFirst && fs::lastError().fault == fs::Fault::Denied) {
            m_refusal = fs::lastError();
            return false;
        }
        throw givenUp(m_temporary, m_fileName);
    }
    if (!fs::copyPermissions(m_temporary, m_target, m_old))
        throw givenUp(m_temporary, m_fileName);
    return true;
}

// Every byte on disk before the new file goes anywhere near the old one's
// name.
void AtomicWrite::writeTemporary()
{
    if (!fillTemporary(m_temporary, m_bytes))
        throw streamWriteError();
}

// From here to the new file in place no other copy's save of this folder
// runs, so the look that follows is the final one.
void AtomicWrite::lockFolder()
{
    if (fs::stepFails(WriteFault::Replace) || !locked(m_lock.take(m_folder, kLockWaitMs)))
        throw givenUp(m_temporary, m_fileName);
}

// The final look, under the lock, and the new file put where the name leads.
AtomicWrite::Placed AtomicWrite::putInPlace()
{
    // a name that leads elsewhere now (made a link meanwhile) is a changed file
    if ((m_asLooked && !m_asLooked(m_name)) || fs::followLinks(m_name) != m_target) {
        discard(m_temporary);
        return Placed::Changed;
    }
    fs::Look there;
    if (!fs::look(m_target, there)) {
        if (fs::lastError().fault != fs::Fault::NotThere)
            throw givenUp(m_temporary, m_fileName);
        return putFirstFile();
    }
    // a folder or a link put there since the look is a change; a file made
    // read-only is not to be replaced, whatever the first look said
    if (there.kind != fs::Look::Kind::File) {
        discard(m_temporary);
        return Placed::Changed;
    }
    if (!fs::mayReplace(m_target, there) || !fs::prepareToPlace(m_temporary, &there))
        throw givenUp(m_temporary, m_fileName);
    return swapIn();
}

// None there: one made since is never replaced.
AtomicWrite::Placed AtomicWrite::putFirstFile()
{
    if (fs::prepareToPlace(m_temporary, nullptr) && fs::rename(m_temporary, m_target))
        return Placed::Done;
    const bool taken = fs::lastError().fault == fs::Fault::Exists;
    const Exception failed = givenUp(m_temporary, m_fileName);
    if (taken)
        return Placed::Changed;
    throw failed;
}

// The new file and the old swap names, so that what came out can still be
// looked at; a plain rename where the system has no exchange.
AtomicWrite::Placed AtomicWrite::swapIn()
{
    // complete: under a name the clean-up keeps, so that a kill from here
    // to the end leaves it (or the old file, once swapped out) to be found
    if (!fs::rename(m_temporary, SaveTemporaryAs(m_temporary.path(), SaveTemporary::Swap)))
        throw givenUp(m_temporary, m_fileName);
    QByteArray out;
    if (fs::exchange(m_temporary.path(), m_target, freshTemporary(m_folder, fs::nameOf(m_target), SaveTemporary::Swap),
                     out)) {
        // the file that came out, under the temporary's name or a spare one
        m_temporary.setPath(out);
        return checkSwappedOut();
    }
    if (fs::lastError().fault == fs::Fault::NotSupported)
        return replaceByRename();
    return notPlaced();
}

// What was replaced: the file looked at, or one changed since (a folder or
// a link put there, another content), or one made read-only since the look
// under the lock. Anything but the file looked at goes back.
AtomicWrite::Placed AtomicWrite::checkSwappedOut()
{
    const QByteArray swap = m_temporary.path();
    fs::Look out;
    const bool seen = fs::look(swap, out);
    const fs::Error lookError = fs::lastError();
    const bool changed = seen && (out.kind != fs::Look::Kind::File || (m_asLooked && !m_asLooked(swap)));
    const bool readOnly = seen && !changed && !fs::mayReplace(swap, out);
    const fs::Error readOnlyError = fs::lastError();
    if (seen && !changed && !readOnly) {
        fs::remove(swap); // the old file
        return Placed::Done;
    }
    swapBack();
    if (!seen)
        throw cannotCreateFile(m_fileName, lookError);
    if (readOnly)
        throw cannotCreateFile(m_fileName,
                               readOnlyError.fault != fs::Fault::None ? readOnlyError : fs::errorOf(fs::Fault::Denied));
    return Placed::Changed;
}

// The file that came out goes back under its name, and ours, now under the
// temporary name again, is removed.
void AtomicWrite::swapBack()
{
    const QByteArray spare = freshTemporary(m_folder, fs::nameOf(m_target), SaveTemporary::Swap);
    QByteArray back;
    if (!fs::exchange(m_temporary.path(), m_target, spare, back))
        // both kept: theirs waits under the temporary name
        throw cannotCreateFile(m_fileName);
    fs::Look seen;
    QByteArray out;
    if (fs::look(back, seen)) {
        if (seen.identity == m_ours)
            fs::remove(back);
        else
            // another program put its file in place of ours in between: it
            // goes back where it was put, and what came out first waits
            // under a temporary name for the clean-up
            fs::exchange(back, m_target, spare == back ? m_temporary.path() : spare, out);
    }
}

// No exchange here: the look under the lock is the whole check.
AtomicWrite::Placed AtomicWrite::replaceByRename()
{
    if (!fs::renameOver(m_temporary.path(), m_target))
        return notPlaced();
    return Placed::Done;
}

// A file mounted on its own, or on another file system than its folder,
// cannot be replaced by a rename: written in place instead, where allowed.
// Any other failure is the save's error.
AtomicWrite::Placed AtomicWrite::notPlaced()
{
    if (m_replacing && m_rescueFirst && fs::lastError().fault == fs::Fault::Pinned) {
        m_refusal = fs::lastError();
        return Placed::Pinned;
    }
    throw givenUp(m_temporary, m_fileName);
}

// The lock given back before the folder's sync: that only makes lasting
// what is done, and another copy need not wait for it.
void AtomicWrite::finish()
{
    m_lock.release();
    m_temporary.close();
    if (fs::stepFails(WriteFault::SyncFolder) || !fs::syncFolder(m_folder, m_target))
        throw streamWriteError();
}

// The bytes written into the file itself, for a folder that takes no new
// file: first to safety, then in place under the folder's lock, into the
// very file looked at. A temporary file made so far is given up, and the
// lock taken anew.
bool AtomicWrite::writeInPlace()
{
    if (m_temporary.isOpen())
        discard(m_temporary);
    m_lock.release();
    const QByteArray copy = rescueBeforeWriting();
    fs::File file;
    if (!openFileLookedAt(file, copy))
        return false;
    overwrite(file, copy);
    m_lock.release();
    dropRescue(copy);
    return true;
}

// A write in place may leave the file torn: the groups go somewhere safe
// first (rescueFirst), and the copy's path is returned. Only a file that no
// other name shares is written so, since the others would change too.
QByteArray AtomicWrite::rescueBeforeWriting()
{
    if (m_old.names > 1)
        throw cannotCreateFile(m_fileName, fs::Fault::TooManyNames);
    try {
        return m_rescueFirst();
    } catch (const Exception &) {
        // no safe place for the groups first: the folder's refusal it is
        throw cannotCreateFile(m_fileName, m_refusal);
    }
}

// Under the folder's lock, the file looked at opened to be written. False
// (the copy dropped) when the name leads elsewhere now, or another file
// stands there since.
bool AtomicWrite::openFileLookedAt(fs::File &file, const QByteArray &copy)
{
    if (!locked(m_lock.take(m_folder, kLockWaitMs))) {
        dropRescue(copy);
        throw cannotCreateFile(m_fileName);
    }
    if ((m_asLooked && !m_asLooked(m_name)) || fs::followLinks(m_name) != m_target) {
        dropRescue(copy);
        return false;
    }
    file = fs::openToWrite(m_target);
    fs::Identity now;
    if (!file.isOpen() || !fs::identity(file, now)) {
        dropRescue(copy);
        throw cannotCreateFile(m_fileName);
    }
    if (now != m_old.identity) {
        dropRescue(copy);
        return false;
    }
    return true;
}

// From here on the file may be torn, and the copy holds the groups: a
// failure names it. The new bytes are followed by a NUL, which ends the
// text for any reader of the file: a kill before the file is cut to their
// length leaves the new groups whole, not the old file's tail after them.
void AtomicWrite::overwrite(fs::File &file, const QByteArray &copy)
{
    const bool whole = !fs::stepFails(WriteFault::Write) && fs::writeAll(file, m_bytes + '\0') &&
                       fs::truncate(file, m_bytes.size()) && fs::sync(file);
    const fs::Error error = fs::lastError();
    if (!file.close() || !whole)
        throw InPlaceWriteError(streamWriteError(whole ? fs::lastError() : error), copy);
}

// A complete file whose writer is gone under the first free name copyName
// gives, and shown to the user; the name of the copy, or empty when none
// was free.
QByteArray rescue(const QByteArray &folder, const QByteArray &path, const QDateTime &when, const CopyName &copyName)
{
    for (int n = 1; n <= kMostSideCopies; ++n) {
        const QByteArray name = copyName(when, n);
        const QByteArray to = fs::inFolder(folder, name);
        if (fs::rename(path, to)) {
            fs::show(to);
            return name;
        }
        if (fs::lastError().fault != fs::Fault::Exists)
            break;
    }
    return {};
}

// A folder, a link or anything but a plain file under a Swap name stood in
// the file's place when a writer, killed before it could look, swapped its
// new file in: it goes back. The file that stands there now (the writer's)
// takes a Swap name (path, after), to be rescued as a side copy; nothing is put over
// anything else. True when it went back.
bool putBack(const QByteArray &folder, QByteArray &path, const QByteArray &original)
{
    fs::Look there;
    if (fs::look(original, there)) {
        QByteArray out;
        if (there.kind != fs::Look::Kind::File ||
            !fs::exchange(path, original, freshTemporary(folder, fs::nameOf(original), SaveTemporary::Swap), out))
            return false;
        path = out;
        return true;
    }
    return fs::lastError().fault == fs::Fault::NotThere && fs::rename(path, original);
}

} // namespace

bool WriteFileAtomically(const QString &fileName, const QByteArray &bytes, const AsLooked &asLooked,
                         const std::function<QByteArray()> &rescueFirst)
{
    AtomicWrite write(fileName, bytes, asLooked, rescueFirst);
    write.lookAtOldFile();
    // a folder that takes no new file, or gives it no owner, may still let
    // the file itself be written
    if (!write.makeTemporary() || !write.keepOldFilesOwner())
        return write.writeInPlace();
    write.writeTemporary();
    write.lockFolder();
    switch (write.putInPlace()) {
    case AtomicWrite::Placed::Done:
        break;
    case AtomicWrite::Placed::Changed:
        return false;
    case AtomicWrite::Placed::Pinned:
        return write.writeInPlace();
    }
    write.finish();
    return true;
}

QByteArray WriteNewFile(const QByteArray &folder, const std::function<QByteArray(int)> &nameFor, int tries,
                        const QByteArray &bytes, const QByteArray &ownerLike)
{
    const QString firstName = QFile::decodeName(nameFor(1));
    // the side copy's temporary name is the numbers file's own
    fs::File temporary = createTemporary(folder, fs::nameOf(ownerLike));
    if (!temporary.isOpen())
        throw cannotCreateFile(firstName);
    // the owner where the process may give it; a copy that stays the
    // process's own is still the user's groups, kept
    fs::Look like;
    if (fs::lookThrough(ownerLike, like) || fs::lookThrough(fs::folderOf(ownerLike), like))
        static_cast<void>(fs::giveOwner(temporary, like));
    if (!fillTemporary(temporary, bytes))
        throw streamWriteError();
    // complete: from here a kill leaves it to the clean-up to name
    const QByteArray copy = SaveTemporaryAs(temporary.path(), SaveTemporary::Copy);
    if (!fs::rename(temporary, copy) || !fs::show(temporary))
        throw givenUp(temporary, firstName);
    QByteArray made;
    fs::Error error;
    for (int n = 1; n <= tries && made.isEmpty() && !fs::stepFails(WriteFault::Replace); ++n) {
        const QByteArray path = fs::inFolder(folder, nameFor(n));
        if (fs::link(temporary, path)) {
            made = nameFor(n);
        } else if (fs::lastError().fault != fs::Fault::Exists) {
            error = fs::lastError();
            // a file system without second names (FAT): made only if not there
            if (error.fault != fs::Fault::NotSupported)
                break;
            fs::File written = fs::createExclusive(path, false);
            if (!written.isOpen() && fs::lastError().fault == fs::Fault::Exists)
                continue;
            if (!written.isOpen())
                break;
            const bool whole = fs::writeAll(written, bytes) && fs::sync(written);
            if (!written.close() || !whole) {
                discard(written); // made by this write, and torn
                fs::remove(copy);
                throw streamWriteError();
            }
            made = nameFor(n);
        }
    }
    if (made.isEmpty() && error.fault == fs::Fault::None)
        error = fs::lastError(); // every name taken, or a step the tests failed
    // the temporary name goes, where the copy did not take it with it
    if (temporary.path() == copy)
        fs::remove(copy);
    if (made.isEmpty())
        throw cannotCreateFile(firstName, error);
    temporary.close();
    if (fs::stepFails(WriteFault::SyncFolder) || !fs::syncFolder(folder, fs::inFolder(folder, made)))
        throw streamWriteError();
    return made;
}

QByteArray WriterFolderOf(const QByteArray &fileName)
{
    return fs::folderOf(fs::followLinks(fileName));
}

QByteArray WriterNameOf(const QByteArray &fileName)
{
    return fs::nameOf(fs::followLinks(fileName));
}

QList<QByteArray> RemoveSaveLeftovers(const QByteArray &folder, const QByteArray &baseName, const CopyName &copyName,
                                      const WorthKeeping &worthKeeping)
{
    QList<QByteArray> made;
    // no save of this folder's files runs meanwhile: a Swap file is not
    // taken from under its writer's exchange
    fs::FolderLock lock;
    const fs::Locked folderLock = lock.take(folder, kLockWaitMs);
    if (!locked(folderLock))
        return made;
    // every kind's start (".Numbers.txt.quillora-")
    QList<QByteArray> names;
    fs::listFolder(folder, SaveTemporaryTemplate(baseName).chopped(11), names);
    names.removeIf([&](const QByteArray &name) { return !IsSaveTemporaryName(name, baseName); });
    const qint64 settled = fs::secondsNow() - kLeftoverSettledSeconds;
    bool changed = false;
    for (const QByteArray &name : std::as_const(names)) {
        QByteArray path = fs::inFolder(folder, name);
        fs::Look seen;
        if (!fs::look(path, seen))
            continue;
        if (seen.kind != fs::Look::Kind::File) {
            // no writer holds it: a live one keeps the folder's lock until
            // it has looked at what it swapped out (without locks: a minute)
            if (SaveTemporaryKind(name, baseName) != SaveTemporary::Swap ||
                (folderLock == fs::Locked::NoLocks && std::max(seen.modified, seen.changed) >= settled) ||
                !putBack(folder, path, fs::inFolder(folder, baseName)))
                continue;
            changed = true;
            if (!fs::look(path, seen) || seen.kind != fs::Look::Kind::File)
                continue;
        }
        // its writer holds it while it lives; where that cannot be told, a
        // minute untouched stands for a writer gone
        fs::File claim;
        const fs::Writer writer = fs::claimLeftover(path, seen, claim);
        if (writer == fs::Writer::NoLocks ? seen.modified >= settled : writer != fs::Writer::Gone)
            continue;
        switch (SaveTemporaryKind(name, baseName)) {
        case SaveTemporary::Save:
            // a save that never finished: removed when torn, or when it
            // holds nothing the file does not (whole: someone's groups)
            if (seen.modified >= settled)
                break;
            if (!copyName || !worthKeeping || !worthKeeping(path)) {
                claim.close();
                fs::remove(path);
                changed = true;
                break;
            }
            [[fallthrough]];
        case SaveTemporary::Copy:
            // a side copy that got its own name before the kill
            if (seen.names > 1) {
                claim.close();
                fs::remove(path);
                changed = true;
                break;
            }
            [[fallthrough]];
        case SaveTemporary::Swap:
            if (copyName) {
                claim.close();
                const QByteArray copy = rescue(folder, path, QDateTime::fromSecsSinceEpoch(seen.modified), copyName);
                if (!copy.isEmpty()) {
                    made << copy;
                    changed = true;
                }
            }
            break;
        case SaveTemporary::None:
            break;
        }
    }
    if (changed)
        fs::syncFolder(folder);
    return made;
}

bool MakeFolders(const QByteArray &folder, QString *cause)
{
    if (fs::makeFolders(folder))
        return true;
    if (cause)
        *cause = fs::describe(fs::lastError());
    return false;
}
