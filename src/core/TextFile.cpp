#include "core/TextFile.h"

#include "core/Exception.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <cerrno>
#if defined(Q_OS_UNIX)
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#endif
#if defined(Q_OS_LINUX)
#include <sys/xattr.h>
#endif

#if defined(Q_OS_WIN)
// the end of a name's chain of links, as the Win32 writer follows it (TextFileWin.cpp)
QByteArray WindowsLinkEnd(const QByteArray &name);
#endif

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

WriteFault g_writeFault = WriteFault::None;
WriteStepHook g_writeStepHook;
SaveCallHook g_saveCallHook;

// A call the tests' hook fails: it is not made, and errno says why as an
// I/O error would.
bool refused(SaveCall call, const QByteArray &path)
{
    if (!g_saveCallHook || !g_saveCallHook(call, path))
        return false;
    errno = EIO;
    return true;
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A name is at most this many bytes before its "="; a longer start of a line
// cannot be one of the wanted names, so the rest of that line is skipped.
constexpr qsizetype kMaxNameBytes = 64;

// A character (a code point) takes at most four bytes in UTF-8, and one byte
// as Windows-1252: more bytes than four per allowed character cannot decode
// within the limit.
constexpr qsizetype kMaxBytesPerChar = 4;

class LineScanner {
public:
    LineScanner(const QStringList &names, qsizetype maxValueLength)
        : m_names(names), m_found(names.size(), false), m_maxValueLength(maxValueLength),
          m_maxLineBytes(MaxLineBytes(maxValueLength))
    {
        for (int i = 0; i < names.size(); ++i)
            m_index.insert(names[i].toLatin1().toLower(), i);
    }

    // Takes bytes until a NUL ends the text or a line is too long; returns
    // how many it took (all of them unless it stopped).
    qsizetype feed(const char *data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            const char c = data[i];
            if (skipByteOrderMark(c))
                continue;
            if (c == '\0') {
                endLine();
                m_stopped = true;
                return i + 1;
            }
            if (c == '\n' && m_afterCR) {
                m_afterCR = false;
                continue;
            }
            m_afterCR = false;
            if (c == '\r' || c == '\n') {
                m_afterCR = c == '\r';
                if (!endLine())
                    return i + 1;
                continue;
            }
            if (!take(c))
                return i + 1;
        }
        return size;
    }

    bool stopped() const { return m_stopped; }
    bool tooLong() const { return m_tooLong; }

    void finish()
    {
        skipByteOrderMark('\0');
        endLine();
    }

    NameValueRead result() const
    {
        NameValueRead read;
        if (m_tooLong) {
            read.result = NameValueRead::Result::TooLong;
            read.line = m_line;
            read.name = m_tooLongName;
            read.length = m_tooLongLength;
        } else {
            read.values = m_values;
        }
        return read;
    }

private:
    enum class Phase { Name, Value, Skip };

    // A UTF-8 byte order mark at the very start belongs to the file, not to
    // its first line; anywhere else U+FEFF is text. Holds back what may be
    // the start of one, across blocks, and gives it back as text if not.
    bool skipByteOrderMark(char c)
    {
        static constexpr char kMark[] = "\xEF\xBB\xBF";
        if (m_markBytes < 0)
            return false;
        if (c == kMark[m_markBytes]) {
            if (++m_markBytes == 3)
                m_markBytes = -1;
            return true;
        }
        const int held = m_markBytes;
        m_markBytes = -1;
        for (int i = 0; i < held; ++i)
            take(kMark[i]);
        return false;
    }

    // Returns false once the line is too long.
    bool take(char c)
    {
        if (++m_lineBytes > m_maxLineBytes)
            return stop(QString(), -1);
        switch (m_phase) {
        case Phase::Name:
            if (c == '=') {
                m_wanted = match(m_buffer);
                m_buffer.clear();
                m_phase = m_wanted >= 0 ? Phase::Value : Phase::Skip;
            } else if (m_buffer.size() >= kMaxNameBytes) {
                m_phase = Phase::Skip;
            } else {
                m_buffer.append(c);
            }
            break;
        case Phase::Value:
            // one character over is still read whole, so that the message can
            // say how long the value is
            if (m_buffer.size() >= kMaxBytesPerChar * (m_maxValueLength + 1))
                return stop(m_names[m_wanted], -1);
            m_buffer.append(c);
            break;
        case Phase::Skip:
            break;
        }
        return true;
    }

    bool stop(const QString &name, qsizetype length)
    {
        m_tooLong = true;
        m_stopped = true;
        m_tooLongName = name;
        m_tooLongLength = length;
        return false;
    }

    // Returns false when the value just ended is too long.
    bool endLine()
    {
        if (m_phase == Phase::Value) {
            QString value = DecodeLocal8Bit(m_buffer);
            if (const qsizetype length = characters(value); length > m_maxValueLength)
                return stop(m_names[m_wanted], length);
            m_found[size_t(m_wanted)] = true;
            m_values.insert(m_names[m_wanted], std::move(value));
        }
        m_buffer.clear();
        m_phase = Phase::Name;
        m_wanted = -1;
        m_lineBytes = 0;
        ++m_line;
        return true;
    }

    // Code points, as a person counts characters: a character outside the
    // Basic Multilingual Plane is two UTF-16 units and counts once (the
    // decoder makes no lone surrogates).
    static qsizetype characters(const QString &text)
    {
        qsizetype pairs = 0;
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) {
                ++pairs;
                ++i;
            }
        }
        return text.size() - pairs;
    }

    // The names are ASCII, and no other character folds to one of their
    // letters, so comparing ASCII bytes without case is the whole rule.
    int match(const QByteArray &name) const
    {
        for (const char c : name)
            if (uchar(c) >= 0x80)
                return -1;
        const int i = m_index.value(name.toLower(), -1);
        return i >= 0 && !m_found[size_t(i)] ? i : -1;
    }

    const QStringList &m_names;
    QHash<QByteArray, int> m_index;
    std::vector<bool> m_found;
    const qsizetype m_maxValueLength;
    const qsizetype m_maxLineBytes;
    QHash<QString, QString> m_values;
    QByteArray m_buffer;
    Phase m_phase = Phase::Name;
    int m_wanted = -1;
    bool m_afterCR = false;
    int m_markBytes = 0; // bytes of a byte order mark seen at the start; -1 once past it
    qsizetype m_line = 1;
    qsizetype m_lineBytes = 0;
    bool m_stopped = false;
    bool m_tooLong = false;
    QString m_tooLongName;
    qsizetype m_tooLongLength = -1;
};

// A 128-bit XXH3 of a stream of blocks.
class Fingerprint {
public:
    Fingerprint() : m_state(XXH3_createState()) { XXH3_128bits_reset(m_state); }
    ~Fingerprint() { XXH3_freeState(m_state); }
    Fingerprint(const Fingerprint &) = delete;
    Fingerprint &operator=(const Fingerprint &) = delete;
    void add(const char *data, qsizetype size) { XXH3_128bits_update(m_state, data, size_t(size)); }
    QByteArray result() const
    {
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(m_state));
        return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof canonical.digest);
    }

private:
    XXH3_state_t *m_state;
};

// A step of a write: a fault the tests set, or their hook's answer; errno
// says why as an I/O error would.
bool failsAt(WriteFault step)
{
    if ((g_writeStepHook && g_writeStepHook(step)) || g_writeFault == step) {
        errno = EIO;
        return true;
    }
    return false;
}

#if defined(Q_OS_UNIX)

// Paths are the bytes the system gives and takes: never text in between.
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray inFolder(const QByteArray &folder, const QByteArray &name)
{
    return folder == "." ? name : folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The name a chain of links ends at (the name itself when it is none).
QByteArray followLinks(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (refused(SaveCall::Stat, path) || ::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n =
            refused(SaveCall::ReadLink, path) ? -1 : ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return path;
        target.truncate(n);
        path = target.startsWith('/') ? target : inFolder(folderOf(path), target);
    }
    return path;
}

void removeFile(const QByteArray &path)
{
    if (!refused(SaveCall::Unlink, path))
        ::unlink(path.constData());
}

// The one owner of an open descriptor, closed when it goes (a kill in the
// tests' model unwinds through it, as the system closes a killed process's
// files). The path is the file's name for the tests' call hook.
class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() { close(); }
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
            m_path = std::move(other.m_path);
        }
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    // open() as the tests' call hook lets it; not open when it fails (errno
    // says why)
    static Descriptor open(SaveCall call, const QByteArray &path, int flags, mode_t mode = 0)
    {
        Descriptor file;
        file.m_path = path;
        if (refused(call, path))
            return file;
        file.m_fd = ::open(path.constData(), flags, mode);
        return file;
    }

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    const QByteArray &path() const { return m_path; }
    void setPath(QByteArray path) { m_path = std::move(path); }
    // A close that fails has still released the descriptor (Linux, and what
    // POSIX lets a system do): so does one the tests fail.
    bool close()
    {
        if (m_fd < 0)
            return true;
        const int fd = std::exchange(m_fd, -1);
        const bool fails = refused(SaveCall::Close, m_path);
        return ::close(fd) == 0 && !fails;
    }

private:
    int m_fd = -1;
    QByteArray m_path;
};

// A file of the writer's own that is given up: closed and removed, errno
// kept for the error that follows.
void discard(Descriptor &file)
{
    const int error = errno;
    file.close();
    removeFile(file.path());
    errno = error;
}

bool retryingSync(int fd, bool dataOnly, const QByteArray &path)
{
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
    return rc == 0 || errno == EINVAL; // EINVAL: a file that cannot be synced
}

// A rename or link is only an entry in the folder: until the folder is on
// disk, a power cut can take it back.
bool syncFolder(const QByteArray &folder)
{
    Descriptor dir = Descriptor::open(SaveCall::Open, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!dir.isOpen())
        return false;
    const bool synced = retryingSync(dir.fd(), false, folder);
    return dir.close() && synced;
}

bool writeAll(int fd, const QByteArray &bytes, const QByteArray &path)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = refused(SaveCall::Write, path) ? -1 : ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// A lock is waited for this long at most: a copy holds one only for the
// steps of one save that must not meet another's, and a close with nobody
// to answer (the end of a session) must still end in time.
constexpr int kLockWaitMs = 1000;

enum class Locked {
    Held,    // ours until given back
    NoLocks, // the file system has none: go on without
    Busy,    // another copy holds it (for longer than the wait)
    Failed,  // the system refused
};

Locked lockFile(int fd, const QByteArray &path, int waitMs)
{
    if (refused(SaveCall::Lock, path))
        return Locked::Failed;
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Locked::Held;
        if (errno == EINTR)
            continue;
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)
            return Locked::NoLocks;
        if (errno != EWOULDBLOCK)
            return Locked::Failed;
        if (deadline.hasExpired()) {
            errno = EWOULDBLOCK;
            return Locked::Busy;
        }
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// The lock on a folder that keeps two copies' saves of its files apart; no
// file of its own, so nothing a user would see. Given back when it goes.
class FolderLock {
public:
    ~FolderLock() { release(); }
    // NoLocks too when the folder cannot be opened to be locked (no read
    // permission): the save goes on, checked by the exchange alone
    Locked take(const QByteArray &folder)
    {
        m_dir = Descriptor::open(SaveCall::Open, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!m_dir.isOpen())
            return errno == EACCES ? Locked::NoLocks : Locked::Failed;
        const Locked locked = lockFile(m_dir.fd(), folder, kLockWaitMs);
        m_held = locked == Locked::Held;
        if (locked != Locked::Held && locked != Locked::NoLocks) {
            const int error = errno;
            m_dir.close();
            errno = error;
        }
        return locked;
    }
    void release()
    {
        if (m_held && !refused(SaveCall::Unlock, m_dir.path()))
            ::flock(m_dir.fd(), LOCK_UN);
        m_held = false;
        m_dir.close(); // the close gives it back in any case
    }

private:
    Descriptor m_dir;
    bool m_held = false;
};

// A program run as root in a user's folder must not leave the user a file
// they cannot change: the owner and group of the file it stands for. False
// when they cannot be given (errno says why).
bool takeOwner(int fd, const QByteArray &path, const struct stat &like)
{
    struct stat created {};
    if (refused(SaveCall::Stat, path) || ::fstat(fd, &created) != 0)
        return false;
    if (created.st_uid == like.st_uid && created.st_gid == like.st_gid)
        return true;
    if (refused(SaveCall::Owner, path))
        return false;
    if (::fchown(fd, like.st_uid, like.st_gid) == 0)
        return true;
    const int error = errno;
    // one who may not give the file away may still keep its group
    if (created.st_uid == like.st_uid && !refused(SaveCall::Owner, path) && ::fchown(fd, uid_t(-1), like.st_gid) == 0)
        return true;
    errno = error;
    return false;
}

// The file system keeps no such attribute: nothing to copy.
bool hasNone(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// What the user set on the old file goes to the new one: its ACL and user.*
// attributes (other name spaces belong to the system or to root's tools).
// False when one could not be copied (errno says why).
bool copyAttributes([[maybe_unused]] const QByteArray &from, [[maybe_unused]] int fd,
                    [[maybe_unused]] const QByteArray &path)
{
#if defined(Q_OS_LINUX)
    const auto list = [&](char *out, size_t size) {
        return refused(SaveCall::Attributes, from) ? ssize_t(-1) : ::listxattr(from.constData(), out, size);
    };
    ssize_t size = list(nullptr, 0);
    if (size < 0)
        return hasNone(errno);
    if (size == 0)
        return true;
    QByteArray names(size, Qt::Uninitialized);
    const ssize_t got = list(names.data(), size_t(size));
    if (got < 0)
        return hasNone(errno);
    names.truncate(got);
    for (const QByteArray &name : names.split('\0')) {
        if (!name.startsWith("user.") && name != "system.posix_acl_access")
            continue;
        const auto get = [&](char *out, size_t size) {
            return refused(SaveCall::Attributes, from) ? ssize_t(-1)
                                                       : ::getxattr(from.constData(), name.constData(), out, size);
        };
        const ssize_t length = get(nullptr, 0);
        if (length < 0 && errno == ENODATA)
            continue; // removed meanwhile
        if (length < 0)
            return false;
        QByteArray value(length, Qt::Uninitialized);
        const ssize_t read = get(value.data(), size_t(length));
        if (read < 0)
            return false;
        if (refused(SaveCall::Attributes, path) ||
            (::fsetxattr(fd, name.constData(), value.constData(), size_t(read), 0) != 0 && !hasNone(errno)))
            return false;
    }
#endif
    return true;
}

// A new file under the writer's temporary name in the folder, made with the
// permissions any new file of the user's gets and locked for as long as it
// is open; not open when it cannot be made (errno says why).
Descriptor createTemporary(const QByteArray &folder, const QByteArray &baseName)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (failsAt(WriteFault::Create))
        return {};
    const QByteArray pattern = inFolder(folder, SaveTemporaryTemplate(baseName));
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray path = pattern;
        for (qsizetype i = path.size() - 6; i < path.size(); ++i)
            path[i] = kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
        Descriptor made = Descriptor::open(SaveCall::Create, path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (!made.isOpen() && errno == EEXIST)
            continue;
        if (!made.isOpen())
            return {};
        // new, so no other holds it: only the system may refuse
        const Locked locked = lockFile(made.fd(), path, 0);
        if (locked != Locked::Held && locked != Locked::NoLocks) {
            discard(made);
            return {};
        }
        return made;
    }
    errno = EEXIST;
    return {};
}

// Writes and syncs the temporary file, which stays open (and locked); it is
// removed on failure.
bool fillTemporary(Descriptor &file, const QByteArray &bytes)
{
    if (!failsAt(WriteFault::Write) && writeAll(file.fd(), bytes, file.path()) &&
        retryingSync(file.fd(), true, file.path()))
        return true;
    discard(file);
    return false;
}

// Moves a file to a name only when that name is free (EEXIST when it is
// taken): renameat2's RENAME_NOREPLACE, or a second name and then the first
// one removed where the system has no such rename. Only on a file system
// with neither (FAT) is it a look and a rename, where a name made in between
// would be replaced.
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (refused(SaveCall::Rename, to))
        return false;
#if defined(Q_OS_LINUX)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (refused(SaveCall::Link, to))
        return false;
    if (::link(from.constData(), to.constData()) == 0) {
        removeFile(from);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return false;
    struct stat st {};
    if (refused(SaveCall::Stat, to))
        return false;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT || refused(SaveCall::Rename, to))
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

// Swaps two names' files; EINVAL or ENOSYS where the system cannot.
bool exchange(const QByteArray &a, const QByteArray &b)
{
    if (refused(SaveCall::Exchange, b))
        return false;
#if defined(Q_OS_LINUX)
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0;
#else
    errno = ENOSYS;
    return false;
#endif
}

// The file a name leads to may be replaced: a plain file the user may
// write (root: one with a write bit at all).
bool writableByUser(const QByteArray &path, const struct stat &st)
{
    if (refused(SaveCall::Stat, path))
        return false;
    if (::geteuid() == 0) {
        if ((st.st_mode & 0222) == 0) {
            errno = EACCES;
            return false;
        }
        return ::access(path.constData(), W_OK) == 0;
    }
    return ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#endif

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

qsizetype MaxLineBytes(qsizetype maxValueLength)
{
    return kMaxNameBytes + 1 + kMaxBytesPerChar * maxValueLength;
}

qint64 MaxFileBytes(qsizetype lines, qsizetype maxValueLength)
{
    return 3 + qint64(lines) * (MaxLineBytes(maxValueLength) + 2);
}

QString DecodeLocal8Bit(const QByteArray &bytes)
{
    const auto *s = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    // never more UTF-16 units than bytes
    QString text(n, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    qsizetype i = 0;
    while (i < n) {
        const uchar c = s[i];
        if (c < 0x80) {
            *out++ = c;
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        }
        bool valid = extra > 0 && i + extra < n;
        for (int k = 1; valid && k <= extra; ++k) {
            valid = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static constexpr char32_t kLowest[] = {0, 0x80, 0x800, 0x10000};
        valid = valid && cp >= kLowest[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!valid) {
            // this byte alone, read as the desktop's 8-bit code page
            *out++ = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c);
            ++i;
        } else if (cp >= 0x10000) {
            *out++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            i += extra + 1;
        } else {
            *out++ = char16_t(cp);
            i += extra + 1;
        }
    }
    text.truncate(out - reinterpret_cast<const char16_t *>(text.constData()));
    return text;
}

namespace {

// read: the next block into data, at most size bytes; 0 at the end, < 0 on a
// failure. limit: the most bytes to read (-1: no limit); knownSize: the
// file's size from the system, -1 when not known
NameValueRead readNameValues(const std::function<qint64(char *data, qint64 size)> &read, const QStringList &names,
                             qsizetype maxValueLength, qint64 limit, qint64 knownSize)
{
    LineScanner scanner(names, maxValueLength);
    Fingerprint fingerprint;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = read(block.data(), block.size());
        if (got < 0) {
            NameValueRead failed;
            failed.result = NameValueRead::Result::Unreadable;
            return failed;
        }
        if (got == 0) {
            scanner.finish();
            break;
        }
        // after a NUL the text is over, but a change there is a change
        if (!scanner.stopped())
            scanner.feed(block.constData(), got);
        if (scanner.tooLong())
            break;
        // a too long line found first is named; past the limit, the size
        total += got;
        if (limit >= 0 && total > limit) {
            NameValueRead tooLong;
            tooLong.result = NameValueRead::Result::TooLong;
            // a file that grew while it was read: its size is not known
            tooLong.length = knownSize > limit ? knownSize : -1;
            return tooLong;
        }
        fingerprint.add(block.constData(), got);
    }
    NameValueRead result = scanner.result();
    result.fingerprint = fingerprint.result();
    return result;
}

} // namespace

NameValueRead ReadNameValues(QIODevice &device, const QStringList &names, qsizetype maxValueLength, qint64 maxFileBytes)
{
    return readNameValues([&device](char *data, qint64 size) { return device.read(data, size); }, names, maxValueLength,
                          maxFileBytes, device.isSequential() ? -1 : device.size());
}

QByteArray FingerprintOf(const QByteArray &bytes)
{
    Fingerprint fingerprint;
    fingerprint.add(bytes.constData(), bytes.size());
    return fingerprint.result();
}

NameValueRead ReadNameValueFile(const QString &fileName, const QStringList &names, qsizetype maxValueLength,
                                qint64 maxFileBytes)
{
    return ReadNameValuePath(QFile::encodeName(fileName), names, maxValueLength, maxFileBytes);
}

NameValueRead ReadNameValuePath(const QByteArray &name, const QStringList &names, qsizetype maxValueLength,
                                qint64 maxFileBytes)
{
    NameValueRead failed;
#if defined(Q_OS_UNIX)
    // The chain's end, opened without following a link there: a link made
    // in between is looked at again, so what is read is where it leads.
    QByteArray path;
    Descriptor file;
    for (int tries = 0; tries < 3 && !file.isOpen(); ++tries) {
        path = followLinks(name);
        // without blocking: a pipe would hold the open
        file = Descriptor::open(SaveCall::Open, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (!file.isOpen() && errno != ELOOP)
            break;
    }
    failed.leadsTo = path;
    const int fd = file.fd();
    struct stat st {};
    // then only a plain file, as a device never ends
    if (fd < 0 || refused(SaveCall::Stat, path) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        failed.notAFile = (fd >= 0 && st.st_mode != 0 && !S_ISREG(st.st_mode)) || (fd < 0 && error == ENXIO);
        failed.result = fd < 0 && (error == ENOENT || error == ENOTDIR) ? NameValueRead::Result::Missing
                                                                        : NameValueRead::Result::Unreadable;
        return failed;
    }
    const auto read = [fd, &path](char *data, qint64 size) -> qint64 {
        for (;;) {
            if (refused(SaveCall::Read, path))
                return -1;
            const ssize_t got = ::read(fd, data, size_t(size));
            if (got >= 0 || errno != EINTR)
                return got;
        }
    };
    NameValueRead result = readNameValues(read, names, maxValueLength, maxFileBytes, qint64(st.st_size));
    // what was read was read: a failing close of a look changes nothing
    file.close();
    result.leadsTo = path;
    result.device = quint64(st.st_dev);
    result.inode = quint64(st.st_ino);
    result.names = quint64(st.st_nlink);
    return result;
#else
    // where the name leads, as the writer sees it: a link made since show is a change
    const QByteArray path = WindowsLinkEnd(name);
    const QString fileName = QFile::decodeName(path);
    const QFileInfo info(fileName);
    failed.leadsTo = path;
    if (!info.exists()) {
        failed.result = NameValueRead::Result::Missing;
        return failed;
    }
    failed.result = NameValueRead::Result::Unreadable;
    failed.notAFile = !info.isFile();
    QFile file(fileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return failed;
    NameValueRead result = ReadNameValues(file, names, maxValueLength, maxFileBytes);
    result.leadsTo = path;
    return result;
#endif
}

QByteArray SaveTemporaryTemplate(const QByteArray &baseName)
{
    return '.' + baseName + QByteArrayLiteral(".quillora-save-XXXXXX");
}

SaveTemporary SaveTemporaryKind(const QByteArray &entry, const QByteArray &baseName)
{
    const QByteArray start = '.' + baseName + QByteArrayLiteral(".quillora-");
    // the start, four letters of the kind, "-" and six letters or digits
    if (entry.size() != start.size() + 11 || !entry.startsWith(start) || entry[entry.size() - 7] != '-' ||
        !std::all_of(entry.end() - 6, entry.end(), isLetterOrDigit))
        return SaveTemporary::None;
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
    case SaveTemporary::None:
        break;
    }
    return QByteArrayLiteral("save");
}

} // namespace

QByteArray SaveTemporaryAs(const QByteArray &path, SaveTemporary kind)
{
    QByteArray renamed = path;
    renamed.replace(renamed.size() - 11, 4, temporaryKindName(kind));
    return renamed;
}

bool IsSaveTemporaryName(const QByteArray &entry, const QByteArray &baseName)
{
    return SaveTemporaryKind(entry, baseName) != SaveTemporary::None;
}

void SetWriteFaultForTesting(WriteFault fault)
{
    g_writeFault = fault;
}

void SetWriteStepHookForTesting(WriteStepHook hook)
{
    g_writeStepHook = std::move(hook);
}

void SetSaveCallHookForTesting(SaveCallHook hook)
{
    g_saveCallHook = std::move(hook);
}

const char *SaveCallName(SaveCall call)
{
    switch (call) {
    case SaveCall::Open:
        return "Open";
    case SaveCall::Stat:
        return "Stat";
    case SaveCall::ReadLink:
        return "ReadLink";
    case SaveCall::Read:
        return "Read";
    case SaveCall::Create:
        return "Create";
    case SaveCall::Write:
        return "Write";
    case SaveCall::Sync:
        return "Sync";
    case SaveCall::Owner:
        return "Owner";
    case SaveCall::Mode:
        return "Mode";
    case SaveCall::Attributes:
        return "Attributes";
    case SaveCall::Lock:
        return "Lock";
    case SaveCall::Unlock:
        return "Unlock";
    case SaveCall::Exchange:
        return "Exchange";
    case SaveCall::Rename:
        return "Rename";
    case SaveCall::Link:
        return "Link";
    case SaveCall::Unlink:
        return "Unlink";
    case SaveCall::SyncFolder:
        return "SyncFolder";
    case SaveCall::MakeFolder:
        return "MakeFolder";
    case SaveCall::ListFolder:
        return "ListFolder";
    case SaveCall::Close:
        return "Close";
    }
    return "?";
}

bool MakeFolders(const QByteArray &folder, [[maybe_unused]] QString *cause)
{
#if defined(Q_OS_UNIX)
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (!part.isEmpty() && (refused(SaveCall::MakeFolder, part) || ::mkdir(part.constData(), 0700) != 0) &&
            errno != EEXIST) {
            if (cause)
                *cause = systemError(errno);
            return false;
        }
        if (slash < 0)
            return true;
    }
#else
    if (!refused(SaveCall::MakeFolder, folder) && QDir().mkpath(QFile::decodeName(folder)))
        return true;
    // the system's last error, as the failed mkdir left it
    if (cause)
        *cause = qt_error_string();
    return false;
#endif
}

// declared in TextFileSteps.h, for the Win32 writer (TextFileWin.cpp)
bool WriteStepFails(WriteFault step)
{
    return failsAt(step);
}

bool SaveCallRefused(SaveCall call, const QByteArray &path)
{
    return g_saveCallHook && g_saveCallHook(call, path);
}

#if defined(Q_OS_UNIX)

QByteArray WriterFolderOf(const QByteArray &fileName)
{
    return folderOf(followLinks(fileName));
}

QByteArray WriterNameOf(const QByteArray &fileName)
{
    return nameOf(followLinks(fileName));
}

namespace {

// An open listing of a folder, closed when it goes.
struct ClosesListing {
    QByteArray folder;
    void operator()(DIR *dir) const
    {
        refused(SaveCall::Close, folder);
        ::closedir(dir);
    }
};
class FolderListing : public std::unique_ptr<DIR, ClosesListing> {
public:
    using std::unique_ptr<DIR, ClosesListing>::unique_ptr;
    // empty when the folder cannot be listed
    static FolderListing open(const QByteArray &folder)
    {
        return {refused(SaveCall::ListFolder, folder) ? nullptr : ::opendir(folder.constData()), ClosesListing{folder}};
    }
};

// A complete file whose writer is gone under the first free name copyName
// gives; the name of the copy, or empty when none was free.
QByteArray rescue(const QByteArray &folder, const QByteArray &path, const QDateTime &when, const CopyName &copyName)
{
    for (int n = 1; n <= 999; ++n) {
        const QByteArray name = copyName(when, n);
        if (renameNoReplace(path, inFolder(folder, name)))
            return name;
        if (errno != EEXIST)
            break;
    }
    return {};
}

// A folder, a link or anything but a plain file under a Swap name stood in
// the file's place when a writer, killed before it could look, swapped its
// new file in: it goes back. The file that stands there now (the writer's)
// takes the Swap name, to be rescued as a side copy; nothing is put over
// anything else. True when it went back.
bool putBack(const QByteArray &path, const QByteArray &original)
{
    struct stat there {};
    if (refused(SaveCall::Stat, original))
        return false;
    if (::lstat(original.constData(), &there) == 0)
        return S_ISREG(there.st_mode) && exchange(path, original);
    return errno == ENOENT && renameNoReplace(path, original);
}

} // namespace

QList<QByteArray> RemoveSaveLeftovers(const QByteArray &folder, const QByteArray &baseName, const CopyName &copyName)
{
    QList<QByteArray> made;
    // no save of this folder's files runs meanwhile: a Swap file is not
    // taken from under its writer's exchange
    FolderLock lock;
    const Locked locked = lock.take(folder);
    if (locked != Locked::Held && locked != Locked::NoLocks)
        return made;
    QList<QByteArray> entries;
    if (const FolderListing dir = FolderListing::open(folder)) {
        while (const dirent *entry = ::readdir(dir.get())) {
            const QByteArray name(entry->d_name);
            if (IsSaveTemporaryName(name, baseName))
                entries << name;
        }
    }
    const time_t settled = ::time(nullptr) - kLeftoverSettledSeconds;
    bool changed = false;
    for (const QByteArray &name : std::as_const(entries)) {
        const QByteArray path = inFolder(folder, name);
        struct stat st {};
        if (refused(SaveCall::Stat, path) || ::lstat(path.constData(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode)) {
            // no writer holds it: a live one keeps the folder's lock until
            // it has looked at what it swapped out (without locks: a minute)
            if (SaveTemporaryKind(name, baseName) != SaveTemporary::Swap ||
                (locked == Locked::NoLocks && std::max(st.st_mtime, st.st_ctime) >= settled) ||
                !putBack(path, inFolder(folder, baseName)))
                continue;
            changed = true;
            if (refused(SaveCall::Stat, path) || ::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        const Descriptor file = Descriptor::open(SaveCall::Open, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened {};
        if (!file.isOpen() || refused(SaveCall::Stat, path) || ::fstat(file.fd(), &opened) != 0 ||
            opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
            continue;
        // its writer holds the lock while it lives; where there are no locks,
        // a minute untouched stands for a writer gone
        const Locked free = lockFile(file.fd(), path, 0);
        if (free == Locked::NoLocks ? st.st_mtime >= settled : free != Locked::Held)
            continue;
        switch (SaveTemporaryKind(name, baseName)) {
        case SaveTemporary::Save:
            // torn or whole, nobody knows: a save that never finished
            if (st.st_mtime < settled) {
                removeFile(path);
                changed = true;
            }
            break;
        case SaveTemporary::Copy:
            // a side copy that got its own name before the kill
            if (st.st_nlink > 1) {
                removeFile(path);
                changed = true;
                break;
            }
            [[fallthrough]];
        case SaveTemporary::Swap:
            if (copyName) {
                const QByteArray copy = rescue(folder, path, QDateTime::fromSecsSinceEpoch(st.st_mtime), copyName);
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
        syncFolder(folder);
    return made;
}

namespace {

// The writer's errors, each with the system's reason (errno unless given)
// for standard error: the file could not be made or put in place, or not
// every byte of it is surely on disk.
Exception cannotCreateFile(const QString &fileName, int error = errno)
{
    return Exception(QStringLiteral("Cannot create file %1").arg(fileName), error ? systemError(error) : QString());
}

Exception streamWriteError(int error = errno)
{
    return Exception(QStringLiteral("Stream write error"), error ? systemError(error) : QString());
}

// A temporary file given up (closed and removed) because the file could not
// be made or put in place: the error to raise.
Exception givenUp(Descriptor &temporary, const QString &fileName)
{
    discard(temporary);
    return cannotCreateFile(fileName);
}

// The copy made to safety before a write in place, not needed any more;
// errno kept for the error that follows.
void dropRescue(const QByteArray &copy)
{
    const int error = errno;
    removeFile(copy);
    syncFolder(folderOf(copy));
    errno = error;
}

// A temporary file that could not be made because of the folder (not of the
// disk): a write in place may still save.
bool folderRefuses(int error)
{
    return error == EACCES || error == EPERM;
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
    Placed renameOver();
    Placed notPlaced();
    QByteArray rescueBeforeWriting();
    bool openFileLookedAt(Descriptor &file, const QByteArray &copy);
    void overwrite(Descriptor &file, const QByteArray &copy);

    const QString &m_fileName;
    const QByteArray m_name;
    const QByteArray &m_bytes;
    const AsLooked &m_asLooked;
    const std::function<QByteArray()> &m_rescueFirst;
    QByteArray m_target; // where the name leads
    QByteArray m_folder; // the target's, where the temporary file is made
    struct stat m_old {};
    bool m_replacing = true; // a file was there at the first look
    int m_refusal = 0;       // why no new file can take its place
    Descriptor m_temporary;
    FolderLock m_lock;
};

// What the name leads to, before anything is made: only a plain file the
// user may write is replaced, and only a name that leads to nothing makes a
// first file.
void AtomicWrite::lookAtOldFile()
{
    m_target = followLinks(m_name);
    if (refused(SaveCall::Stat, m_target) || ::stat(m_target.constData(), &m_old) != 0) {
        // a look that could not be made tells nothing (the file may be read-only)
        if (errno != ENOENT && errno != ENOTDIR)
            throw cannotCreateFile(m_fileName, errno);
        m_replacing = false;
    }
    // the new file would take the place of whatever the name leads to
    if (m_replacing && !S_ISREG(m_old.st_mode))
        throw cannotCreateFile(m_fileName, S_ISDIR(m_old.st_mode) ? EISDIR : EINVAL);
    // a file its owner made read-only is not the program's to replace
    if (m_replacing && !writableByUser(m_target, m_old))
        throw cannotCreateFile(m_fileName, errno);
    m_folder = folderOf(m_target);
}

// The new file beside the target, under a name the clean-up knows. False
// when the folder refuses it but the file itself may still be written.
bool AtomicWrite::makeTemporary()
{
    m_temporary = createTemporary(m_folder, nameOf(m_target));
    if (m_temporary.isOpen())
        return true;
    if (m_replacing && m_rescueFirst && folderRefuses(errno)) {
        m_refusal = errno;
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
        struct stat owner {};
        if (::geteuid() == 0 && (refused(SaveCall::Stat, m_folder) || ::stat(m_folder.constData(), &owner) != 0 ||
                                 !takeOwner(m_temporary.fd(), m_temporary.path(), owner)))
            throw givenUp(m_temporary, m_fileName);
        return true;
    }
    if (!takeOwner(m_temporary.fd(), m_temporary.path(), m_old)) {
        if (m_rescueFirst && folderRefuses(errno)) {
            m_refusal = errno;
            return false;
        }
        throw givenUp(m_temporary, m_fileName);
    }
    // after the owner, whose change clears set-id bits (those are not copied)
    if (refused(SaveCall::Mode, m_temporary.path()) || ::fchmod(m_temporary.fd(), m_old.st_mode & 0777) != 0 ||
        !copyAttributes(m_target, m_temporary.fd(), m_temporary.path()))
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
    if (failsAt(WriteFault::Replace))
        throw givenUp(m_temporary, m_fileName);
    const Locked locked = m_lock.take(m_folder);
    if (locked != Locked::Held && locked != Locked::NoLocks)
        throw givenUp(m_temporary, m_fileName);
}

// The final look, under the lock, and the new file put where the name leads.
AtomicWrite::Placed AtomicWrite::putInPlace()
{
    // a name that leads elsewhere now (made a link meanwhile) is a changed file
    if ((m_asLooked && !m_asLooked(m_name)) || followLinks(m_name) != m_target) {
        discard(m_temporary);
        return Placed::Changed;
    }
    struct stat there {};
    if (refused(SaveCall::Stat, m_target) || ::lstat(m_target.constData(), &there) != 0) {
        if (errno != ENOENT)
            throw givenUp(m_temporary, m_fileName);
        return putFirstFile();
    }
    // a folder or a link put there since the look is a change; a file made
    // read-only is not to be replaced, whatever the first look said
    if (!S_ISREG(there.st_mode)) {
        discard(m_temporary);
        return Placed::Changed;
    }
    if (!writableByUser(m_target, there))
        throw givenUp(m_temporary, m_fileName);
    return swapIn();
}

// None there: one made since is never replaced.
AtomicWrite::Placed AtomicWrite::putFirstFile()
{
    if (renameNoReplace(m_temporary.path(), m_target))
        return Placed::Done;
    const bool taken = errno == EEXIST;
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
    const QByteArray swap = SaveTemporaryAs(m_temporary.path(), SaveTemporary::Swap);
    if (!renameNoReplace(m_temporary.path(), swap))
        throw givenUp(m_temporary, m_fileName);
    m_temporary.setPath(swap);
    if (exchange(swap, m_target))
        return checkSwappedOut();
    if (errno == EINVAL || errno == ENOSYS)
        return renameOver();
    return notPlaced();
}

// What was replaced: the file looked at, or one changed since (a folder or
// a link put there, another content), or one made read-only since the look
// under the lock. Anything but the file looked at goes back.
AtomicWrite::Placed AtomicWrite::checkSwappedOut()
{
    const QByteArray swap = m_temporary.path();
    struct stat out {};
    const bool seen = !refused(SaveCall::Stat, swap) && ::lstat(swap.constData(), &out) == 0;
    const int lookError = errno;
    const bool changed = seen && (!S_ISREG(out.st_mode) || (m_asLooked && !m_asLooked(swap)));
    const bool readOnly = seen && !changed && !writableByUser(swap, out);
    const int readOnlyError = errno;
    if (seen && !changed && !readOnly) {
        removeFile(swap); // the old file
        return Placed::Done;
    }
    swapBack();
    if (!seen)
        throw cannotCreateFile(m_fileName, lookError);
    if (readOnly)
        throw cannotCreateFile(m_fileName, readOnlyError ? readOnlyError : EACCES);
    return Placed::Changed;
}

// The file that came out goes back under its name, and ours, now under the
// temporary name again, is removed.
void AtomicWrite::swapBack()
{
    const QByteArray swap = m_temporary.path();
    if (!exchange(swap, m_target))
        // both kept: theirs waits under the temporary name
        throw cannotCreateFile(m_fileName, errno);
    struct stat back {};
    struct stat ours {};
    if (!refused(SaveCall::Stat, swap) && ::lstat(swap.constData(), &back) == 0 &&
        ::fstat(m_temporary.fd(), &ours) == 0) {
        if (back.st_dev == ours.st_dev && back.st_ino == ours.st_ino)
            removeFile(swap);
        else
            // another program put its file in place of ours in between: it
            // goes back where it was put, and what came out first waits here
            // for the clean-up
            exchange(swap, m_target);
    }
}

// No exchange here: the look under the lock is the whole check.
AtomicWrite::Placed AtomicWrite::renameOver()
{
    if (refused(SaveCall::Rename, m_target) || ::rename(m_temporary.path().constData(), m_target.constData()) != 0)
        return notPlaced();
    return Placed::Done;
}

// A file mounted on its own, or on another file system than its folder,
// cannot be replaced by a rename: written in place instead, where allowed.
// Any other failure is the save's error.
AtomicWrite::Placed AtomicWrite::notPlaced()
{
    if (m_replacing && m_rescueFirst && (errno == EBUSY || errno == EXDEV)) {
        m_refusal = errno;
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
    if (failsAt(WriteFault::SyncFolder) || !syncFolder(m_folder))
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
    Descriptor file;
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
    if (m_old.st_nlink > 1)
        throw cannotCreateFile(m_fileName, EMLINK);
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
bool AtomicWrite::openFileLookedAt(Descriptor &file, const QByteArray &copy)
{
    const Locked locked = m_lock.take(m_folder);
    if (locked != Locked::Held && locked != Locked::NoLocks) {
        dropRescue(copy);
        throw cannotCreateFile(m_fileName);
    }
    if ((m_asLooked && !m_asLooked(m_name)) || followLinks(m_name) != m_target) {
        dropRescue(copy);
        return false;
    }
    file = Descriptor::open(SaveCall::Open, m_target, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat now {};
    if (!file.isOpen() || refused(SaveCall::Stat, m_target) || ::fstat(file.fd(), &now) != 0) {
        dropRescue(copy);
        throw cannotCreateFile(m_fileName);
    }
    if (now.st_dev != m_old.st_dev || now.st_ino != m_old.st_ino) {
        dropRescue(copy);
        return false;
    }
    return true;
}

// From here on the file may be torn, and the copy holds the groups: a
// failure names it.
void AtomicWrite::overwrite(Descriptor &file, const QByteArray &copy)
{
    const bool whole = !failsAt(WriteFault::Write) && writeAll(file.fd(), m_bytes, m_target) &&
                       !refused(SaveCall::Write, m_target) && ::ftruncate(file.fd(), off_t(m_bytes.size())) == 0 &&
                       retryingSync(file.fd(), true, m_target);
    const int error = errno;
    if (!file.close() || !whole)
        throw InPlaceWriteError(streamWriteError(whole ? errno : error), copy);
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
    Descriptor temporary = createTemporary(folder, nameOf(ownerLike));
    if (!temporary.isOpen())
        throw cannotCreateFile(firstName);
    struct stat like {};
    const QByteArray likeFolder = folderOf(ownerLike);
    if ((!refused(SaveCall::Stat, ownerLike) && ::stat(ownerLike.constData(), &like) == 0) ||
        (!refused(SaveCall::Stat, likeFolder) && ::stat(likeFolder.constData(), &like) == 0))
        takeOwner(temporary.fd(), temporary.path(), like);
    if (!fillTemporary(temporary, bytes))
        throw streamWriteError();
    // complete: from here a kill leaves it to the clean-up to name
    const QByteArray copy = SaveTemporaryAs(temporary.path(), SaveTemporary::Copy);
    if (!renameNoReplace(temporary.path(), copy))
        throw givenUp(temporary, firstName);
    temporary.setPath(copy);
    QByteArray made;
    int error = 0;
    for (int n = 1; n <= tries && made.isEmpty() && !failsAt(WriteFault::Replace); ++n) {
        const QByteArray path = inFolder(folder, nameFor(n));
        if (!refused(SaveCall::Link, path) && ::link(copy.constData(), path.constData()) == 0) {
            made = nameFor(n);
        } else if (errno != EEXIST) {
            error = errno;
            // a file system without hard links (FAT): made only if not there
            const bool noLinks = errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK;
            if (!noLinks)
                break;
            Descriptor written =
                Descriptor::open(SaveCall::Create, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (!written.isOpen() && errno == EEXIST)
                continue;
            if (!written.isOpen())
                break;
            const bool whole = writeAll(written.fd(), bytes, path) && retryingSync(written.fd(), true, path);
            if (!written.close() || !whole) {
                discard(written); // made by this write, and torn
                removeFile(copy);
                throw streamWriteError();
            }
            made = nameFor(n);
        }
    }
    if (made.isEmpty() && error == 0)
        error = errno; // every name taken, or a step the tests failed
    removeFile(copy);
    if (made.isEmpty())
        throw cannotCreateFile(firstName, error);
    temporary.close();
    if (failsAt(WriteFault::SyncFolder) || !syncFolder(folder))
        throw streamWriteError();
    return made;
}

#endif
