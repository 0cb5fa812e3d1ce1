// The file-system calls of the numbers file's reader and writer on POSIX
// systems: each one call (or the few that make one promise where a file
// system lacks the call), told to the tests' call seam first.
#include "core/FileSystem.h"

#include "core/SaveCalls.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <sys/xattr.h>
#endif

namespace fs {

namespace {

// The last failure of this thread's calls, set by failed and setLastError; each thread sees only
// its own.
thread_local Error t_last;

// Maps errno to the save's kinds of failure; any code not listed is Io. EBUSY and EXDEV both mean
// a rename cannot replace the name.
Fault faultOf(int error)
{
    switch (error) {
    case 0:
        return Fault::None;
    case ENOENT:
    case ENOTDIR:
        return Fault::NotThere;
    case EEXIST:
        return Fault::Exists;
    case EACCES:
    case EPERM:
        return Fault::Denied;
    case EINVAL:
    case ENOSYS:
        return Fault::NotSupported;
    case EBUSY:
    case EXDEV:
        return Fault::Pinned;
    case EWOULDBLOCK:
        return Fault::Busy;
    case EISDIR:
        return Fault::IsFolder;
    case EMLINK:
        return Fault::TooManyNames;
    case ENXIO:
        return Fault::NotAFile;
    default:
        return Fault::Io;
    }
}

// The call failed as errno says (as fault, when given): false, for the
// caller to return.
bool failed(Fault fault = Fault::None)
{
    // errno is read once, before anything else can change it, and kept as the code that describe
    // turns into words.
    const int error = errno;
    // A given fault overrides the one errno maps to: link's EPERM would be Denied, but link passes
    // NotSupported.
    t_last = {fault == Fault::None ? faultOf(error) : fault, error};
    return false;
}

// A call the tests' hook fails: it is not made, and fails as an I/O error.
bool refused(SaveCall call, const QByteArray &path)
{
    if (!SaveCallRefused(call, path))
        return false;
    // EIO makes faultOf give Io, and makes describe show the system's words for an I/O error.
    errno = EIO;
    failed();
    return true;
}

int fdOf(const File &file)
{
    return int(file.handle());
}

Look lookOf(const struct stat &st)
{
    Look seen;
    seen.kind = S_ISREG(st.st_mode)   ? Look::Kind::File
                : S_ISDIR(st.st_mode) ? Look::Kind::Folder
                : S_ISLNK(st.st_mode) ? Look::Kind::Link
                                      : Look::Kind::Other;
    seen.identity = {quint64(st.st_dev), quint64(st.st_ino)};
    seen.names = quint64(st.st_nlink);
    seen.size = qint64(st.st_size);
    seen.modified = qint64(st.st_mtime);
    seen.changed = qint64(st.st_ctime);
    seen.owner = st.st_uid;
    seen.group = st.st_gid;
    // Only the permission, set-id and sticky bits are kept; the type bits are carried by kind.
    seen.mode = st.st_mode & 07777;
    return seen;
}

File opened(SaveCall call, const QByteArray &path, int flags, mode_t mode = 0)
{
    File file;
    // The path is set even when the open is refused or fails, so the File still names what was
    // tried.
    file.setPath(path);
    if (refused(call, path))
        return file;
    const int fd = ::open(path.constData(), flags, mode);
    if (fd < 0)
        failed();
    else
        file.take(fd, path);
    return file;
}

bool fstatOf(const File &file, struct stat &st)
{
    if (refused(SaveCall::Stat, file.path()))
        return false;
    // failed() records errno and still yields false.
    return ::fstat(fdOf(file), &st) == 0 || failed();
}

bool retryingSync(int fd, bool dataOnly, const QByteArray &path)
{
    // A file sync and a folder sync are told to the seam as different calls.
    if (refused(dataOnly ? SaveCall::Sync : SaveCall::SyncFolder, path))
        return false;
    int rc;
    do {
#if defined(Q_OS_LINUX)
        rc = dataOnly ? ::fdatasync(fd) : ::fsync(fd);
#else
        Q_UNUSED(dataOnly);
        rc = ::fsync(fd);
#endif
    } while (rc != 0 && errno == EINTR);
    // EINTR is retried, and EINVAL counts as success. On Linux a file gets fdatasync and a folder
    // gets a full fsync.
    return rc == 0 || errno == EINVAL || failed(); // EINVAL: a file that cannot be synced
}

Locked lockFd(int fd, const QByteArray &path, int waitMs)
{
    if (refused(SaveCall::Lock, path))
        return Locked::Failed;
    // With waitMs 0 the deadline has already expired, so a lock held elsewhere answers Busy after
    // a single try.
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Locked::Held;
        if (errno == EINTR)
            continue;
        // These codes mean the file system has no flock, so callers go on without the lock.
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)
            return Locked::NoLocks;
        if (errno != EWOULDBLOCK) {
            failed();
            return Locked::Failed;
        }
        if (deadline.hasExpired()) {
            errno = EWOULDBLOCK;
            failed(Fault::Busy);
            return Locked::Busy;
        }
        // The lock is polled every 5 ms until the deadline; waitMs 1000 allows about two hundred
        // tries.
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

#if defined(Q_OS_LINUX)
constexpr char kAccessAcl[] = "system.posix_acl_access";
#endif

// The file system keeps no such attribute: nothing to copy.
[[maybe_unused]] bool hasNone(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

Error lastError()
{
    return t_last;
}

void setLastError(const Error &error)
{
    t_last = error;
    // errno is restored too, so code that reads errno after a clean-up sees the kept failure.
    errno = int(error.code);
}

Error errorOf(Fault fault)
{
    // The fault is kept as given; the code only chooses the system's words that describe shows.
    switch (fault) {
    case Fault::None:
        return {};
    case Fault::NotThere:
        return {fault, ENOENT};
    case Fault::Exists:
        return {fault, EEXIST};
    case Fault::Denied:
        return {fault, EACCES};
    case Fault::NotSupported:
        return {fault, ENOSYS};
    case Fault::Pinned:
        return {fault, EBUSY};
    case Fault::Busy:
        return {fault, EWOULDBLOCK};
    case Fault::NotAFile:
        return {fault, EINVAL};
    case Fault::IsFolder:
        return {fault, EISDIR};
    case Fault::IsLink:
        return {fault, ELOOP};
    case Fault::TooManyNames:
        return {fault, EMLINK};
    case Fault::Io:
        break;
    }
    return {Fault::Io, EIO};
}

QString describe(const Error &error)
{
    // Code 0 gives empty text; strerror's text is decoded from the locale's encoding.
    return error.code ? QString::fromLocal8Bit(std::strerror(int(error.code))) : QString();
}

QByteArray folderOf(const QByteArray &path)
{
    // "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    // With no slash lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray inFolder(const QByteArray &folder, const QByteArray &name)
{
    // Joins without doubling a slash or adding "./": (".", "x") gives "x", and ("/", "x") gives
    // "/x".
    return folder == "." ? name : folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray followLinks(const QByteArray &name)
{
    QByteArray path = name;
    // At most 40 hops, so a loop of links still ends; the name reached by then is returned.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // Stops at the first name that is no link, cannot be looked at, or is refused.
        if (refused(SaveCall::Stat, path) || ::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n =
            refused(SaveCall::ReadLink, path) ? -1 : ::readlink(path.constData(), target.data(), size_t(target.size()));
        // A target that fills the whole buffer may be cut short, so the walk stops rather than
        // follow part of a name.
        if (n <= 0 || n >= target.size())
            return path;
        target.truncate(n);
        // A relative target counts from the link's own folder: a link /a/l pointing to b leads to
        // /a/b.
        path = target.startsWith('/') ? target : inFolder(folderOf(path), target);
    }
    return path;
}

bool look(const QByteArray &path, Look &seen)
{
    struct stat st {};
    // lstat describes a link itself, not what it points to.
    if (refused(SaveCall::Stat, path) || (::lstat(path.constData(), &st) != 0 && !failed()))
        return false;
    seen = lookOf(st);
    return true;
}

bool lookThrough(const QByteArray &path, Look &seen)
{
    struct stat st {};
    // stat follows links, unlike look.
    if (refused(SaveCall::Stat, path) || (::stat(path.constData(), &st) != 0 && !failed()))
        return false;
    seen = lookOf(st);
    return true;
}

bool mayReplace(const QByteArray &path, const Look &seen)
{
    if (refused(SaveCall::Stat, path))
        return false;
    // For root a W_OK check alone would pass nearly any file, so a file with no write bit at all
    // is refused first.
    if (::geteuid() == 0) {
        if ((seen.mode & 0222) == 0) {
            errno = EACCES;
            return failed();
        }
        return ::access(path.constData(), W_OK) == 0 || failed();
    }
    // AT_EACCESS checks with the effective user, the one the process writes as.
    return ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0 || failed();
}

bool ownsEveryFile()
{
    return ::geteuid() == 0;
}

qint64 secondsNow()
{
    return qint64(::time(nullptr));
}

bool File::close()
{
    if (m_handle == kNone)
        return true;
    // The handle is cleared before the close, so a failed close still leaves the File closed and
    // never closes it twice.
    const int fd = int(std::exchange(m_handle, kNone));
    // The seam is asked, but the close is made anyway to let the descriptor go; a refusal only
    // makes the result false.
    const bool fails = refused(SaveCall::Close, m_path);
    return (::close(fd) == 0 || failed()) && !fails;
}

File createExclusive(const QByteArray &path, bool held)
{
    // O_EXCL fails with EEXIST when the name is taken, which faultOf makes Exists; the umask
    // narrows 0666.
    File made = opened(SaveCall::Create, path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (!made.isOpen() || !held)
        return made;
    // new, so no other holds it: only the system may refuse
    const Locked locked = lockFd(fdOf(made), path, 0);
    // When the lock fails, the new file is closed and removed so none is left behind, and the
    // lock's error is put back, since close and remove may change it.
    if (locked != Locked::Held && locked != Locked::NoLocks) {
        const Error error = t_last;
        made.close();
        remove(path);
        setLastError(error);
        return {};
    }
    return made;
}

File openToRead(const QByteArray &path, Look &seen)
{
    // without blocking: a pipe would hold the open; a link there is ELOOP
    File file = opened(SaveCall::Open, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (!file.isOpen()) {
        // O_NOFOLLOW fails with ELOOP on a link, which is told apart as IsLink.
        if (t_last.code == ELOOP)
            t_last.fault = Fault::IsLink;
        return file;
    }
    struct stat st {};
    if (!fstatOf(file, st)) {
        const Error error = t_last;
        file.close();
        setLastError(error);
        return {};
    }
    seen = lookOf(st);
    // then only a plain file, as a device never ends
    if (seen.kind != Look::Kind::File) {
        file.close();
        setLastError(errorOf(Fault::NotAFile));
        return {};
    }
    return file;
}

qint64 read(File &file, char *data, qint64 size)
{
    for (;;) {
        if (refused(SaveCall::Read, file.path()))
            return -1;
        const ssize_t got = ::read(fdOf(file), data, size_t(size));
        if (got >= 0)
            return got;
        // An interrupted read is retried; each try asks the seam again.
        if (errno != EINTR) {
            failed();
            return -1;
        }
    }
}

File openToWrite(const QByteArray &path)
{
    // Without O_CREAT or O_TRUNC the file must already exist and keeps its bytes until truncate.
    return opened(SaveCall::Open, path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
}

bool identity(const File &file, Identity &id)
{
    struct stat st {};
    if (!fstatOf(file, st))
        return false;
    id = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

bool writeAll(File &file, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A short write goes on from where it stopped; the seam is asked before each write.
        const ssize_t n = refused(SaveCall::Write, file.path()) ? -1 : ::write(fdOf(file), p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed();
        // A write that takes nothing would loop forever, so it is reported as a full disk.
        if (n == 0) {
            errno = ENOSPC;
            return failed();
        }
        p += n;
        left -= n;
    }
    return true;
}

bool truncate(File &file, qint64 size)
{
    // The seam counts a truncate as a write.
    return !refused(SaveCall::Write, file.path()) && (::ftruncate(fdOf(file), off_t(size)) == 0 || failed());
}

bool sync(File &file)
{
    return retryingSync(fdOf(file), true, file.path());
}

bool rename(File &file, const QByteArray &to)
{
    // The path follows only on success, so after a failed rename the File still names where the
    // file is.
    if (!rename(file.path(), to))
        return false;
    file.setPath(to);
    return true;
}

// renameat2's RENAME_NOREPLACE, or a second name and then the first one
// removed where the system has no such rename; only on a file system with
// neither (FAT) a look and a rename.
bool rename(const QByteArray &from, const QByteArray &to)
{
    if (refused(SaveCall::Rename, to))
        return false;
#if defined(Q_OS_LINUX)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS means no RENAME_NOREPLACE here; any other error, EEXIST included, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return failed();
#endif
    if (refused(SaveCall::Link, to))
        return false;
    // link refuses a name that is taken, so the never-replace promise holds; only then is the old
    // name dropped.
    if (::link(from.constData(), to.constData()) == 0) {
        remove(from);
        return true;
    }
    // These codes mean the file system has no second names; any other failure, EEXIST included,
    // ends the rename.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return failed();
    struct stat st {};
    if (refused(SaveCall::Stat, to))
        return false;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return failed();
    }
    // Only ENOENT lets the plain rename go on; any other lstat error is returned.
    if (errno != ENOENT)
        return failed();
    if (refused(SaveCall::Rename, to))
        return false;
    return ::rename(from.constData(), to.constData()) == 0 || failed();
}

bool renameOver(const QByteArray &from, const QByteArray &to)
{
    // A plain rename replaces whatever the name holds.
    return !refused(SaveCall::Rename, to) && (::rename(from.constData(), to.constData()) == 0 || failed());
}

bool exchange(const QByteArray &a, const QByteArray &b, const QByteArray &, QByteArray &out)
{
    // out is a from the start: here the exchange swaps the two names in place, so spare is never
    // used.
    out = a;
    if (refused(SaveCall::Exchange, b))
        return false;
#if defined(Q_OS_LINUX)
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0 ||
           failed(errno == EINVAL || errno == ENOSYS ? Fault::NotSupported : Fault::None);
#else
    // Other POSIX systems are treated as having no exchange.
    errno = ENOSYS;
    return failed(Fault::NotSupported);
#endif
}

bool link(File &file, const QByteArray &to)
{
    if (refused(SaveCall::Link, to))
        return false;
    // The link is made from the File's own path, so the file keeps its first name as well.
    if (::link(file.path().constData(), to.constData()) == 0)
        return true;
    const bool noLinks = errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK;
    return failed(noLinks ? Fault::NotSupported : Fault::None);
}

void remove(const QByteArray &path)
{
    // A failed removal is not reported.
    if (!refused(SaveCall::Unlink, path))
        ::unlink(path.constData());
}

// Nothing to prepare here: the call always succeeds and an open file is left open.
bool prepareToPlace(File &, const Look *)
{
    return true;
}

// There is no hidden attribute here, so nothing is done.
bool show(File &)
{
    return true;
}

bool show(const QByteArray &)
{
    return true;
}

bool giveOwner(File &file, const Look &like)
{
    struct stat created {};
    if (!fstatOf(file, created))
        return false;
    // When owner and group already match, no fchown is tried, so a user who may not give files
    // away does not fail here.
    if (created.st_uid == like.owner && created.st_gid == like.group)
        return true;
    if (refused(SaveCall::Owner, file.path()))
        return false;
    if (::fchown(fdOf(file), like.owner, like.group) == 0)
        return true;
    // The first change's errno is kept, so a failure reports why the owner could not be given, not
    // why the group alone could not.
    const int error = errno;
    // one who may not give the file away may still keep its group
    if (created.st_uid == like.owner && !refused(SaveCall::Owner, file.path()) &&
        ::fchown(fdOf(file), uid_t(-1), like.group) == 0)
        return true;
    errno = error;
    return failed();
}

bool copyPermissions(File &file, [[maybe_unused]] const QByteArray &from, const Look &old)
{
    // after the owner, whose change clears set-id bits (those are not copied)
    if (refused(SaveCall::Mode, file.path()) || (::fchmod(fdOf(file), old.mode & 0777) != 0 && !failed()))
        return false;
#if defined(Q_OS_LINUX)
    const int fd = fdOf(file);
    const auto list = [&](char *out, size_t size) {
        return refused(SaveCall::Attributes, from) ? ssize_t(-1) : ::listxattr(from.constData(), out, size);
    };
    // A first call with size 0 returns how much room the list of names needs.
    ssize_t size = list(nullptr, 0);
    if (size < 0)
        return hasNone(errno) || failed();
    QByteArray names(size, Qt::Uninitialized);
    // A list that grew between the two calls fails (ERANGE) and is reported.
    const ssize_t got = size == 0 ? 0 : list(names.data(), size_t(size));
    if (got < 0)
        return hasNone(errno) || failed();
    names.truncate(got);
    bool acl = false;
    // The names are separated by NULs; the empty name after the last NUL is skipped by the filter
    // below.
    for (const QByteArray &name : names.split('\0')) {
        // Only user attributes and the access ACL are copied.
        if (!name.startsWith("user.") && name != kAccessAcl)
            continue;
        const auto get = [&](char *out, size_t room) {
            return refused(SaveCall::Attributes, from) ? ssize_t(-1)
                                                       : ::getxattr(from.constData(), name.constData(), out, room);
        };
        const ssize_t length = get(nullptr, 0);
        if (length < 0 && errno == ENODATA)
            continue; // removed meanwhile
        if (length < 0)
            return failed();
        QByteArray value(length, Qt::Uninitialized);
        const ssize_t read = get(value.data(), size_t(length));
        if (read < 0)
            return failed();
        // A file system that cannot keep the attribute counts as success.
        if (refused(SaveCall::Attributes, file.path()) ||
            (::fsetxattr(fd, name.constData(), value.constData(), size_t(read), 0) != 0 && !hasNone(errno)))
            return failed();
        // Records whether the old file had an ACL.
        acl = acl || name == kAccessAcl;
    }
    // an old file without an ACL: none that the folder's default gave the
    // new one (the mode alone says who may read it)
    if (!acl && (refused(SaveCall::Attributes, file.path()) ||
                 (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && !hasNone(errno))))
        return failed();
#endif
    return true;
}

bool syncFolder(const QByteArray &folder, const QByteArray &)
{
    // The folder is opened read-only just to sync its entries; the placed name is not used here.
    File dir = opened(SaveCall::Open, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!dir.isOpen())
        return false;
    const bool synced = retryingSync(fdOf(dir), false, folder);
    // The close runs whether or not the sync succeeded.
    return dir.close() && synced;
}

bool makeFolders(const QByteArray &folder)
{
    // The search starts at index 1, so a leading slash makes no empty part; for /x/y the parts /x
    // and then /x/y are made in turn.
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        // EEXIST lets existing parts pass, and 0700 keeps new parts to the user alone; a refused
        // part fails with EIO.
        if (!part.isEmpty() && (refused(SaveCall::MakeFolder, part) || ::mkdir(part.constData(), 0700) != 0) &&
            errno != EEXIST)
            return failed();
        if (slash < 0)
            return true;
    }
}

bool listFolder(const QByteArray &folder, const QByteArray &start, QList<QByteArray> &names)
{
    DIR *dir = refused(SaveCall::ListFolder, folder) ? nullptr : ::opendir(folder.constData());
    // A refusal has left errno EIO, so failed records it again as Io.
    if (!dir)
        return failed();
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // "." and ".." are listed too, and are kept only when they match start.
        if (name.startsWith(start))
            names << name;
    }
    // The seam is told of the close, but the folder is closed whatever it says, and the listing
    // still succeeds.
    refused(SaveCall::Close, folder);
    ::closedir(dir);
    return true;
}

Locked FolderLock::take(const QByteArray &folder, int waitMs)
{
    m_folder = folder;
    // The folder itself is opened and locked, so no extra file appears in it.
    m_held = opened(SaveCall::Open, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // a folder that cannot be opened to be locked (no read permission): the
    // save goes on, checked by the exchange alone
    if (!m_held.isOpen())
        return errno == EACCES ? Locked::NoLocks : Locked::Failed;
    const Locked locked = lockFd(fdOf(m_held), folder, waitMs);
    // Only a lock actually held is unlocked on release; with NoLocks the folder stays open but
    // unlocked.
    m_locked = locked == Locked::Held;
    if (locked != Locked::Held && locked != Locked::NoLocks) {
        const Error error = t_last;
        m_held.close();
        // With Busy or Failed the folder is closed, and the lock's error is put back over any
        // error the close set.
        setLastError(error);
    }
    return locked;
}

void FolderLock::release()
{
    // A refused unlock skips flock; the close below drops the lock either way.
    if (m_locked && !refused(SaveCall::Unlock, m_folder))
        ::flock(fdOf(m_held), LOCK_UN);
    m_locked = false;
    m_held.close(); // the close gives it back in any case
}

Writer claimLeftover(const QByteArray &path, const Look &seen, File &claim)
{
    // Opened without following a link or blocking on a pipe.
    claim = opened(SaveCall::Open, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    // The device and inode must match seen, so a file swapped in under the name since it was
    // looked at is not judged.
    if (!claim.isOpen() || !fstatOf(claim, opened) || opened.st_dev != seen.identity.device ||
        opened.st_ino != seen.identity.file)
        return Writer::Failed;
    // its writer holds the lock while it lives
    switch (lockFd(fdOf(claim), path, 0)) {
    case Locked::Held:
        return Writer::Gone;
    case Locked::NoLocks:
        return Writer::NoLocks;
    // Busy means a writer still holds the lock; a failed lock also counts as Alive, so the file is
    // left alone.
    case Locked::Busy:
    case Locked::Failed:
        break;
    }
    return Writer::Alive;
}

} // namespace fs
