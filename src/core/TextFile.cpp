#include "core/TextFile.h"

#include "core/Exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <vector>

#include <cerrno>
#if defined(Q_OS_UNIX)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#endif
#if defined(Q_OS_LINUX)
#include <sys/xattr.h>
#endif

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

WriteFault g_writeFault = WriteFault::None;
WriteStepHook g_writeStepHook;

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

// A step of a write: a fault the tests set, or their hook's answer.
bool failsAt(WriteFault step)
{
    if (g_writeStepHook && g_writeStepHook(step))
        return true;
    return g_writeFault == step;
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
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return path;
        target.truncate(n);
        path = target.startsWith('/') ? target : inFolder(folderOf(path), target);
    }
    return path;
}

bool retryingSync(int fd, bool dataOnly)
{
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
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = retryingSync(fd, false);
    ::close(fd);
    return synced;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// A program run as root in a user's folder must not leave the user a file
// they cannot change: the owner and group of the file it stands for.
void takeOwner(int fd, const struct stat &like)
{
    struct stat created {};
    if (::fstat(fd, &created) != 0 || (created.st_uid == like.st_uid && created.st_gid == like.st_gid))
        return;
    // one who may not give the file away may still keep its group
    if (::fchown(fd, like.st_uid, like.st_gid) != 0) [[maybe_unused]]
        const int kept = ::fchown(fd, uid_t(-1), like.st_gid);
}

// What the user set on the old file goes to the new one: its ACL and user.*
// attributes (other name spaces belong to the system or to root's tools).
void copyAttributes([[maybe_unused]] const QByteArray &from, [[maybe_unused]] int fd)
{
#if defined(Q_OS_LINUX)
    const ssize_t size = ::listxattr(from.constData(), nullptr, 0);
    if (size <= 0)
        return;
    QByteArray names(size, Qt::Uninitialized);
    const ssize_t got = ::listxattr(from.constData(), names.data(), size_t(size));
    if (got <= 0)
        return;
    names.truncate(got);
    for (const QByteArray &name : names.split('\0')) {
        if (!name.startsWith("user.") && name != "system.posix_acl_access")
            continue;
        const ssize_t length = ::getxattr(from.constData(), name.constData(), nullptr, 0);
        if (length < 0)
            continue;
        QByteArray value(length, Qt::Uninitialized);
        const ssize_t read = ::getxattr(from.constData(), name.constData(), value.data(), size_t(length));
        if (read >= 0)
            ::fsetxattr(fd, name.constData(), value.constData(), size_t(read), 0);
    }
#endif
}

// A new file under the writer's temporary name in the folder, made with the
// permissions any new file of the user's gets; -1 when it cannot be made.
int createTemporary(const QByteArray &folder, const QByteArray &baseName, QByteArray &path)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (failsAt(WriteFault::Create))
        return -1;
    const QByteArray pattern = inFolder(folder, SaveTemporaryTemplate(baseName));
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = pattern;
        for (qsizetype i = path.size() - 6; i < path.size(); ++i)
            path[i] = kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes, syncs and closes the temporary file; it is removed on failure.
bool fillTemporary(int fd, const QByteArray &path, const QByteArray &bytes)
{
    const bool whole = !failsAt(WriteFault::Write) && writeAll(fd, bytes) && retryingSync(fd, true);
    if (::close(fd) == 0 && whole)
        return true;
    ::unlink(path.constData());
    return false;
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

NameValueRead ReadNameValues(QIODevice &device, const QStringList &names, qsizetype maxValueLength)
{
    LineScanner scanner(names, maxValueLength);
    Fingerprint fingerprint;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(block.data(), block.size());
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
        fingerprint.add(block.constData(), got);
    }
    NameValueRead read = scanner.result();
    read.fingerprint = fingerprint.result();
    return read;
}

QByteArray FingerprintOf(const QByteArray &bytes)
{
    Fingerprint fingerprint;
    fingerprint.add(bytes.constData(), bytes.size());
    return fingerprint.result();
}

NameValueRead ReadNameValueFile(const QString &fileName, const QStringList &names, qsizetype maxValueLength)
{
    NameValueRead failed;
#if defined(Q_OS_UNIX)
    const QByteArray path = QFile::encodeName(fileName);
    // without blocking: a pipe would hold the open; then only a plain file,
    // as a device never ends
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        failed.result = fd < 0 && (error == ENOENT || error == ENOTDIR) ? NameValueRead::Result::Missing
                                                                        : NameValueRead::Result::Unreadable;
        return failed;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        failed.result = NameValueRead::Result::Unreadable;
        return failed;
    }
    return ReadNameValues(file, names, maxValueLength);
#else
    const QFileInfo info(fileName);
    if (!info.exists()) {
        failed.result = NameValueRead::Result::Missing;
        return failed;
    }
    failed.result = NameValueRead::Result::Unreadable;
    QFile file(fileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return failed;
    return ReadNameValues(file, names, maxValueLength);
#endif
}

QByteArray SaveTemporaryTemplate(const QByteArray &baseName)
{
    return '.' + baseName + QByteArrayLiteral(".quillora-save-XXXXXX");
}

bool IsSaveTemporaryName(const QByteArray &entry, const QByteArray &baseName)
{
    const QByteArray pattern = SaveTemporaryTemplate(baseName);
    const qsizetype fixed = pattern.size() - 6;
    return entry.size() == pattern.size() && entry.startsWith(pattern.left(fixed)) &&
           std::all_of(entry.begin() + fixed, entry.end(), isLetterOrDigit);
}

void SetWriteFaultForTesting(WriteFault fault)
{
    g_writeFault = fault;
}

void SetWriteStepHookForTesting(WriteStepHook hook)
{
    g_writeStepHook = std::move(hook);
}

// declared in TextFileSteps.h, for the Win32 writer (TextFileWin.cpp)
bool WriteStepFails(WriteFault step)
{
    return failsAt(step);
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

void RemoveSaveLeftovers(const QByteArray &folder, const QByteArray &baseName)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const time_t settled = ::time(nullptr) - 60;
    while (const dirent *entry = ::readdir(dir)) {
        if (!IsSaveTemporaryName(QByteArray(entry->d_name), baseName))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_mtime < settled)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

bool WriteFileAtomically(const QString &fileName, const QByteArray &bytes, const std::function<bool()> &stillAsLooked)
{
    const auto cannotCreate = [&] { return Exception(QStringLiteral("Cannot create file %1").arg(fileName)); };
    const auto writeError = [] { return Exception(QStringLiteral("Stream write error")); };

    const QByteArray target = followLinks(QFile::encodeName(fileName));
    struct stat old {};
    const bool replacing = ::stat(target.constData(), &old) == 0;
    // the new file would take the place of whatever the name leads to
    if (replacing && !S_ISREG(old.st_mode))
        throw cannotCreate();
    const QByteArray folder = folderOf(target);
    QByteArray temporary;
    const int fd = createTemporary(folder, nameOf(target), temporary);
    if (fd < 0)
        throw cannotCreate();
    if (replacing) {
        takeOwner(fd, old);
        // after the owner, whose change clears set-id bits (those are not copied)
        ::fchmod(fd, old.st_mode & 0777);
        copyAttributes(target, fd);
    }
    if (!fillTemporary(fd, temporary, bytes))
        throw writeError();
    if (failsAt(WriteFault::Replace)) {
        ::unlink(temporary.constData());
        throw cannotCreate();
    }
    // a name that leads elsewhere now (made a link meanwhile) is a changed file
    if ((stillAsLooked && !stillAsLooked()) || followLinks(QFile::encodeName(fileName)) != target) {
        ::unlink(temporary.constData());
        return false;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        throw cannotCreate();
    }
    if (failsAt(WriteFault::SyncFolder) || !syncFolder(folder))
        throw writeError();
    return true;
}

QByteArray WriteNewFile(const QByteArray &folder, const std::function<QByteArray(int)> &nameFor, int tries,
                        const QByteArray &bytes, const QByteArray &ownerLike)
{
    const auto cannotCreate = [&] {
        return Exception(QStringLiteral("Cannot create file %1").arg(QFile::decodeName(nameFor(1))));
    };
    const auto writeError = [] { return Exception(QStringLiteral("Stream write error")); };

    // the side copy's temporary name is the numbers file's own
    QByteArray temporary;
    const int fd = createTemporary(folder, nameOf(ownerLike), temporary);
    if (fd < 0)
        throw cannotCreate();
    struct stat like {};
    if (::stat(ownerLike.constData(), &like) == 0 || ::stat(folderOf(ownerLike).constData(), &like) == 0)
        takeOwner(fd, like);
    if (!fillTemporary(fd, temporary, bytes))
        throw writeError();
    QByteArray made;
    for (int n = 1; n <= tries && made.isEmpty() && !failsAt(WriteFault::Replace); ++n) {
        const QByteArray path = inFolder(folder, nameFor(n));
        if (::link(temporary.constData(), path.constData()) == 0) {
            made = nameFor(n);
        } else if (errno != EEXIST) {
            // a file system without hard links (FAT): made only if not there
            const int out = errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK
                                ? ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                                : -1;
            if (out < 0 && errno == EEXIST)
                continue;
            if (out < 0)
                break;
            const bool whole = writeAll(out, bytes) && retryingSync(out, true);
            if (::close(out) != 0 || !whole) {
                ::unlink(path.constData()); // made by this write, and torn
                ::unlink(temporary.constData());
                throw writeError();
            }
            made = nameFor(n);
        }
    }
    ::unlink(temporary.constData());
    if (made.isEmpty())
        throw cannotCreate();
    if (failsAt(WriteFault::SyncFolder) || !syncFolder(folder))
        throw writeError();
    return made;
}

#endif
