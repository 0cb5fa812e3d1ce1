#include "core/SideCopy.h"

#include "core/Exception.h"
#include "core/NumberGroups.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>

#include <mutex>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString SideCopyName(const QDateTime &when, int n)
{
    QString name = QStringLiteral("Numbers (not saved %1").arg(when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    if (n > 1)
        name += QStringLiteral(" %1").arg(n);
    return name + QStringLiteral(").txt");
}

CopyName SideCopyNames()
{
    return [](const QDateTime &when, int n) { return QFile::encodeName(SideCopyName(when.toLocalTime(), n)); };
}

#if !defined(Q_OS_WIN)
namespace {

// "/srv/state/" as "/srv/state"; "/" and "//" as "" (the root)
QByteArray withoutEndSlashes(QByteArray path)
{
    while (path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArray homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return home;
#if defined(Q_OS_UNIX)
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? size : 16384, Qt::Uninitialized);
    passwd entry{};
    passwd *found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), size_t(buffer.size()), &found) == ERANGE &&
           buffer.size() < (1 << 20))
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir ? QByteArray(found->pw_dir) : QByteArray();
#else
    return QFile::encodeName(QDir::homePath());
#endif
}

} // namespace

#endif

QByteArray SideCopyFallbackFolder()
{
#if defined(Q_OS_WIN)
    // the user's own folder for a program's data that does not roam (the
    // system gives it as UTF-16: encodeName's UTF-8 loses nothing)
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty() && QDir::isAbsolutePath(local))
        return QFile::encodeName(QDir::fromNativeSeparators(local)) + QByteArrayLiteral("/Quillora");
    return QFile::encodeName(QDir::homePath()) + QByteArrayLiteral("/AppData/Local/Quillora");
#else
    // a relative one is to be ignored, as for every XDG folder
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.startsWith('/') || withoutEndSlashes(state).isEmpty()) {
        const QByteArray home = withoutEndSlashes(homeFolder());
        if (!home.startsWith('/'))
            return {};
        state = home + QByteArrayLiteral("/.local/state");
    }
    return withoutEndSlashes(state) + QByteArrayLiteral("/quillora");
#endif
}

QList<QByteArray> DefaultSideCopyFolders()
{
    return {QByteArrayLiteral("."), SideCopyFallbackFolder()};
}

namespace {

#if defined(Q_OS_UNIX)
// A side copy holds what Numbers.txt holds, and is seen by no one who may
// not read that: it is made with the file's permissions (read and write
// bits; a new file's when there is no file). The system gives a new file
// 0666 less the umask, which is the process's: narrowed for as long as the
// copy is made, one copy at a time. (What another thread makes meanwhile
// can only come out narrower: the saves of Numbers.txt take the old file's
// permissions themselves.)
class CopyPermissions {
public:
    explicit CopyPermissions(const QByteArray &like)
    {
        struct stat st {};
        if (::stat(like.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return;
        m_narrowed = true;
        s_lock.lock();
        m_old = ::umask(~st.st_mode & 0666);
    }
    ~CopyPermissions()
    {
        if (!m_narrowed)
            return;
        ::umask(m_old);
        s_lock.unlock();
    }
    CopyPermissions(const CopyPermissions &) = delete;
    CopyPermissions &operator=(const CopyPermissions &) = delete;

private:
    static inline std::mutex s_lock;
    bool m_narrowed = false;
    mode_t m_old = 0;
};
#else
// Windows gives a new file its folder's permissions.
struct CopyPermissions {
    explicit CopyPermissions(const QByteArray &) {}
};
#endif

#if defined(Q_OS_UNIX)
// Whether the system refuses a lock in the folder (an I/O error): only
// there is the plain way taken; elsewhere what failed the usual way (a full
// disk, a folder that takes no file) fails it too. One held by another copy
// is a lock that works.
bool refusesLocks(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int result;
    while ((result = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const bool refused = result != 0 && errno != EWOULDBLOCK && errno != ENOLCK && errno != EINVAL &&
                         errno != EOPNOTSUPP && errno != ENOSYS;
    ::close(fd); // gives back what it took
    return refused;
}
#endif

} // namespace

QByteArray WriteSideCopy(const QList<QByteArray> &folders, const QByteArray &bytes, const QDateTime &when,
                         const QByteArray &like)
{
    Exception error(QStringLiteral("Cannot create file %1").arg(SideCopyName(when)));
    const auto nameFor = [&when](int n) { return QFile::encodeName(SideCopyName(when, n)); };
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QByteArray &folder = folders[i];
        if (folder.isEmpty())
            continue;
        QString cause;
        if (i == folders.size() - 1 && !MakeFolders(folder, &cause)) {
            error = Exception(error.Message(), cause.isEmpty() ? error.Cause() : cause);
            continue;
        }
        try {
            const CopyPermissions permissions(like);
            const QByteArray name = WriteNewFile(folder, nameFor, kMostSideCopies, bytes, like);
            return folder == "." ? name : folder + '/' + name;
        } catch (const Exception &e) {
            error = e;
        }
    }
    throw error;
}

std::optional<QByteArray> WriteSideCopyPlainly([[maybe_unused]] const QList<QByteArray> &folders,
                                               [[maybe_unused]] const QByteArray &bytes,
                                               [[maybe_unused]] const QDateTime &when,
                                               [[maybe_unused]] const QByteArray &like)
{
#if defined(Q_OS_UNIX)
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QByteArray &folder = folders[i];
        if (folder.isEmpty() || (i == folders.size() - 1 && !MakeFolders(folder)) || !refusesLocks(folder))
            continue;
        const CopyPermissions permissions(like);
        for (int n = 1; n <= kMostSideCopies; ++n) {
            const QByteArray name = QFile::encodeName(SideCopyName(when, n));
            const QByteArray path = folder == "." ? name : folder + '/' + name;
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                break;
            // the owner and group of the file (or of its folder), where the
            // process may give them: a copy made by root is the user's
            struct stat owner {};
            if (::stat(like.constData(), &owner) == 0 || ::stat(folder.constData(), &owner) == 0) {
                [[maybe_unused]] const int given = ::fchown(fd, owner.st_uid, owner.st_gid);
            }
            qsizetype done = 0;
            while (done < bytes.size()) {
                const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    break;
                done += written;
            }
            const bool whole = done == bytes.size() && ::fsync(fd) == 0;
            if (::close(fd) != 0 || !whole) {
                ::unlink(path.constData()); // made just now, and torn
                break;
            }
            const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return path;
        }
    }
#endif
    return std::nullopt;
}

namespace {

// The note of copies nobody was told of, in the fallback folder: for each,
// the working folder it was made for and its path, each ended by a NUL
// (neither can hold one). A name no user gives a file.
constexpr char kUntoldNote[] = ".quillora-untold-copies";

QByteArray workingFolder()
{
#if defined(Q_OS_UNIX)
    QByteArray path(4096, Qt::Uninitialized);
    while (!::getcwd(path.data(), size_t(path.size()))) {
        if (errno != ERANGE || path.size() > (1 << 20))
            return {};
        path.resize(path.size() * 2);
    }
    return QByteArray(path.constData());
#else
    return QFile::encodeName(QDir::currentPath());
#endif
}

QByteArray absolute(const QByteArray &path, const QByteArray &working)
{
#if defined(Q_OS_UNIX)
    const bool isAbsolute = path.startsWith('/');
#else
    const bool isAbsolute = QDir::isAbsolutePath(QFile::decodeName(path));
#endif
    return isAbsolute ? path : working + '/' + path;
}

QByteArray notePath()
{
    const QByteArray folder = SideCopyFallbackFolder();
    return folder.isEmpty() ? QByteArray() : folder + '/' + kUntoldNote;
}

struct UntoldCopy {
    QByteArray folder, copy;
    bool operator==(const UntoldCopy &other) const { return folder == other.folder && copy == other.copy; }
};

QList<UntoldCopy> parsed(const QByteArray &note)
{
    QList<UntoldCopy> copies;
    const QList<QByteArray> parts = note.split('\0');
    // a torn last record (a power cut while it was added) is left out
    for (qsizetype i = 0; i + 2 < parts.size(); i += 2)
        if (!parts[i].isEmpty() && !parts[i + 1].isEmpty())
            copies.push_back({parts[i], parts[i + 1]});
    return copies;
}

QByteArray recorded(const QList<UntoldCopy> &copies)
{
    QByteArray note;
    for (const UntoldCopy &c : copies)
        note += c.folder + '\0' + c.copy + '\0';
    return note;
}

// The note, open and held against the other copies of the program for as
// long as it is read and written.
class Note {
public:
    explicit Note(bool create) : m_file(QFile::decodeName(notePath()))
    {
#if defined(Q_OS_UNIX)
        const QByteArray path = notePath();
        if (path.isEmpty())
            return;
        m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
#else
        if (notePath().isEmpty() || (!create && !m_file.exists()))
            return;
        m_open = m_file.open(QIODevice::ReadWrite);
#endif
    }
    ~Note()
    {
#if defined(Q_OS_UNIX)
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    Note(const Note &) = delete;
    Note &operator=(const Note &) = delete;

    bool isOpen() const
    {
#if defined(Q_OS_UNIX)
        return m_fd >= 0;
#else
        return m_open;
#endif
    }
    QByteArray read()
    {
#if defined(Q_OS_UNIX)
        QByteArray all;
        char block[4096];
        ssize_t n;
        ::lseek(m_fd, 0, SEEK_SET);
        while ((n = ::read(m_fd, block, sizeof block)) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            all.append(block, n);
        }
        return all;
#else
        m_file.seek(0);
        return m_file.readAll();
#endif
    }
    // the whole note anew; an empty one goes
    bool write(const QByteArray &all)
    {
#if defined(Q_OS_UNIX)
        if (all.isEmpty())
            return ::unlink(notePath().constData()) == 0;
        if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
            return false;
        qsizetype done = 0;
        while (done < all.size()) {
            const ssize_t n = ::write(m_fd, all.constData() + done, size_t(all.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return ::fsync(m_fd) == 0;
#else
        if (all.isEmpty()) {
            m_file.close();
            return m_file.remove();
        }
        return m_file.resize(0) && m_file.seek(0) && m_file.write(all) == all.size() && m_file.flush();
#endif
    }

private:
    QFile m_file;
#if defined(Q_OS_UNIX)
    int m_fd = -1;
#else
    bool m_open = false;
#endif
};

bool exists(const QByteArray &path)
{
#if defined(Q_OS_UNIX)
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
#else
    return QFileInfo::exists(QFile::decodeName(path));
#endif
}

} // namespace

bool NoteUntoldCopy(const QByteArray &copy)
{
    const QByteArray working = workingFolder();
    const QByteArray folder = SideCopyFallbackFolder();
    if (working.isEmpty() || folder.isEmpty() || !MakeFolders(folder))
        return false;
    Note note(true);
    if (!note.isOpen())
        return false;
    QList<UntoldCopy> copies = parsed(note.read());
    // those gone since (renamed into place, removed) need no telling
    copies.removeIf([](const UntoldCopy &c) { return !exists(c.copy); });
    const UntoldCopy added{working, absolute(copy, working)};
    if (copies.contains(added))
        return true;
    copies.push_back(added);
    return note.write(recorded(copies));
}

QList<QByteArray> UntoldCopies()
{
    const QByteArray working = workingFolder();
    Note note(false);
    if (working.isEmpty() || !note.isOpen())
        return {};
    QList<QByteArray> here;
    for (const UntoldCopy &c : parsed(note.read()))
        if (c.folder == working && exists(c.copy) && !here.contains(c.copy))
            here.push_back(c.copy);
    return here;
}

void ForgetUntoldCopies(const QList<QByteArray> &told)
{
    const QByteArray working = workingFolder();
    Note note(false);
    if (working.isEmpty() || !note.isOpen())
        return;
    // as it is now: another copy of the program may have added to it
    QList<UntoldCopy> copies = parsed(note.read());
    copies.removeIf(
        [&](const UntoldCopy &c) { return (c.folder == working && told.contains(c.copy)) || !exists(c.copy); });
    note.write(recorded(copies));
}

QString CopyAsNamed(const QByteArray &path)
{
    const QByteArray working = workingFolder();
    const QByteArray full = absolute(path, working);
    const qsizetype slash = full.lastIndexOf('/');
    if (full.left(slash) == working)
        return QFile::decodeName(full.mid(slash + 1));
    return QDir::toNativeSeparators(QFile::decodeName(full));
}
