#pragma once

// The file-system calls the numbers file's reader and writer are made of,
// one set for each system (FileSystemPosix.cpp, FileSystemWin.cpp). Each
// does one thing and says how it failed; the order they are called in, and
// what a failure means for the user's file, is the save's (TextFile.cpp).
// Every one of them asks the tests' call seam first (SaveCall): a call it
// refuses is not made and fails as an I/O error.

#include "core/SaveCalls.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace fs {

// How a call failed, as the save tells failures apart; the system's own
// code is kept for the words on standard error.
enum class Fault {
    None,
    NotThere,     // no such name (or a part of the path is none)
    Exists,       // the name is taken
    Denied,       // the folder or the file refuses the user
    NotSupported, // the file system cannot (no exchange, no second name)
    Pinned,       // no rename can replace this file (mounted on its own, another file system)
    Busy,         // another holds it (a lock, a file held open without sharing)
    NotAFile,     // a device, a pipe or anything else that is no file
    IsFolder,     // a folder stands there
    IsLink,       // a link stands where none was to be followed
    TooManyNames, // the file has more names than one
    Io,           // anything else
};
struct Error {
    Fault fault = Fault::None;
    long code = 0; // errno or the system's last error
};
// The failure of this thread's last call that failed.
Error lastError();
// Puts a failure back as the last (after a clean-up call that may change it).
void setLastError(const Error &error);
// The system's failure that stands for a fault of its kind.
Error errorOf(Fault fault);
// The system's words for a failure; empty for none.
QString describe(const Error &error);

// Whether the tests fail this step of a write (their fault, or their step
// hook; a throwing hook stands for the program killed there); the last
// error is then an I/O error.
bool stepFails(WriteFault step);

// Paths are the bytes the system gives and takes, never text in between.
QByteArray folderOf(const QByteArray &path);
QByteArray nameOf(const QByteArray &path);
QByteArray inFolder(const QByteArray &folder, const QByteArray &name);
// The name a chain of links ends at (the name itself when it is none).
QByteArray followLinks(const QByteArray &path);

struct Identity {
    quint64 device = 0;
    quint64 file = 0;
    bool operator==(const Identity &other) const { return device == other.device && file == other.file; }
    bool operator!=(const Identity &other) const { return !(*this == other); }
};

// What a name is, without following a link there.
struct Look {
    enum class Kind { File, Folder, Link, Other };
    Kind kind = Kind::Other;
    Identity identity;
    quint64 names = 1;   // hard links
    qint64 size = 0;     // bytes
    qint64 modified = 0; // seconds since 1970
    qint64 changed = 0;  // the same, of its entry (its mode, its names)
    quint32 owner = 0;   // POSIX: the user and group that own it
    quint32 group = 0;
    quint32 mode = 0;       // POSIX: its permission bits
    quint32 attributes = 0; // Windows: its attributes
};
bool look(const QByteArray &path, Look &seen);
// The same of the name's chain's end.
bool lookThrough(const QByteArray &path, Look &seen);
// Whether the file may be replaced by the user: a plain file they may
// write (root: one with a write bit at all).
bool mayReplace(const QByteArray &path, const Look &seen);
// Whether the process may give a file away (root), so that its first file
// in a user's folder is made the user's.
bool ownsEveryFile();
// The seconds since 1970 now, as the file system's times count them.
qint64 secondsNow();

// An open file or folder of the writer's, closed when it goes (a kill in
// the tests unwinds through it, as the system closes a killed process's
// files). Its path is the one the call seam is told.
class File {
public:
    File() = default;
    ~File() { close(); }
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    bool isOpen() const { return m_handle != kNone; }
    const QByteArray &path() const { return m_path; }
    void setPath(QByteArray path) { m_path = std::move(path); }
    // A close that fails has still let the file go (as one the tests fail).
    bool close();

    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle() const { return m_handle; }
    void take(std::intptr_t handle, QByteArray path)
    {
        close();
        m_handle = handle;
        m_path = std::move(path);
    }

private:
    std::intptr_t m_handle = kNone;
    QByteArray m_path;
};

// A new file of that name, never one that is there (Exists). held: it is
// kept so for as long as it is open that the clean-up sees its writer
// alive (a lock on it, or no sharing of deletion and writing), and hidden
// where the system hides by attribute.
File createExclusive(const QByteArray &path, bool held);
// An existing plain file opened to be read (Busy where another holds it
// for writing or without sharing, Windows; NotAFile for anything else but
// a file, seen without blocking on a pipe), and what it is.
File openToRead(const QByteArray &path, Look &seen);
// Reads the next block: the bytes read, 0 at the end, < 0 on a failure.
qint64 read(File &file, char *data, qint64 size);
// An existing file opened to be written in place, without following a link.
File openToWrite(const QByteArray &path);
bool identity(const File &file, Identity &id);
// Every byte, from where the file stands.
bool writeAll(File &file, const QByteArray &bytes);
// Its length cut to size.
bool truncate(File &file, qint64 size);
// Its data on the disk.
bool sync(File &file);

// The file (open or not) moved to the name, never over a name that is there
// (Exists); its path follows. Where the file system can only look and then
// rename (FAT), a name made in between would be replaced.
bool rename(File &file, const QByteArray &to);
bool rename(const QByteArray &from, const QByteArray &to);
// The file moved over whatever the name holds, for a file system without
// an exchange.
bool renameOver(const QByteArray &from, const QByteArray &to);
// The two names' files swap places: afterwards b holds what a held, and
// out names what b held: a itself, or, where the system has no such call,
// spare (a free name of the writer's, given so that a kill leaves it to
// the clean-up). NotSupported where the file system cannot; Busy where
// another program holds b open without letting it be replaced.
bool exchange(const QByteArray &a, const QByteArray &b, const QByteArray &spare, QByteArray &out);
// The complete file given the name too, never over a name that is there
// (Exists); a system that gives a file one name moves it there (its path
// follows). NotSupported on a file system without second names (FAT).
bool link(File &file, const QByteArray &to);
void remove(const QByteArray &path);

// What the system keeps on the file rather than in its name is made the
// replaced one's (Windows' attributes; there: what the name holds now, or
// nothing for a first file), and a file that the system cannot rename while
// it is open is let go (the folder's lock keeps the clean-up away meanwhile).
bool prepareToPlace(File &file, const Look *there);
// The file the user sees: not hidden where the system hides by attribute.
bool show(File &file);
bool show(const QByteArray &path);

// The file takes the owner and group of like, where they differ (the group
// alone where the process may not give the file away); false when they
// cannot be given.
bool giveOwner(File &file, const Look &like);
// The file takes the permissions of from (seen as old): its mode, its ACL,
// with nothing the folder's default gave it that from has not, and its
// user's attributes. A file system that keeps none is no failure.
bool copyPermissions(File &file, const QByteArray &from, const Look &old);

// What a rename or a link did made lasting (the folder's entries on the
// disk; Windows: the placed file, when given, flushed with its name).
bool syncFolder(const QByteArray &folder, const QByteArray &placed = {});

// Folder and those above it (new parts only for the user).
bool makeFolders(const QByteArray &folder);

// The names in the folder that start so.
bool listFolder(const QByteArray &folder, const QByteArray &start, QList<QByteArray> &names);

enum class Locked {
    Held,    // ours until given back
    NoLocks, // the file system has none: go on without
    Busy,    // another copy holds it (for longer than the wait)
    Failed,  // the system refused
};

// The lock that keeps two copies' saves of one folder's files apart, waited
// for at most waitMs; no file of its own, so nothing a user would see.
// Given back when it goes; a copy killed holding it leaves it free.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    Locked take(const QByteArray &folder, int waitMs);
    void release();

private:
    File m_held;
    QByteArray m_folder;
    bool m_locked = false;
};

// Whether the writer of a temporary file is gone, asked of the file seen
// under the name: Gone (the file is then held, so that no writer starts on
// it, for as long as claim is open), Alive, NoLocks (the file system cannot
// tell: its age must), or Failed (not the file seen, or not opened).
enum class Writer { Gone, Alive, NoLocks, Failed };
Writer claimLeftover(const QByteArray &path, const Look &seen, File &claim);

} // namespace fs
