#include "platform/TextFile.h"

#include "platform/Exception.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <vector>

#include <cerrno>
#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

WriteFault g_writeFault = WriteFault::None;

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

// QSaveFile's commit ignores a failing sync: with a disk that reports an
// error there the bytes may never arrive, and the old file must then stay.
bool syncToDisk(QFileDevice &file)
{
#if defined(Q_OS_UNIX)
    int rc;
    do {
#if defined(Q_OS_LINUX)
        rc = ::fdatasync(file.handle());
#else
        rc = ::fsync(file.handle());
#endif
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || errno == EINVAL; // EINVAL: a file that cannot be synced
#else
    return file.flush();
#endif
}

// The rename is only an entry in the folder: until the folder is on disk,
// a power cut can bring the old file back.
bool syncFolderOf(const QString &fileName)
{
#if defined(Q_OS_UNIX)
    const QString folder = QFileInfo(QFileInfo(fileName).canonicalFilePath()).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const bool synced = rc == 0 || errno == EINVAL; // EINVAL: a folder that cannot be synced
    ::close(fd);
    return synced;
#else
    Q_UNUSED(fileName);
    return true;
#endif
}

// A program run as root in a user's folder must not leave the user a file
// they cannot change; QSaveFile copies the permissions only.
void keepOwnerAndMode([[maybe_unused]] QFileDevice &file, [[maybe_unused]] const QString &fileName)
{
#if defined(Q_OS_UNIX)
    struct stat old {};
    struct stat created {};
    if (::stat(QFile::encodeName(fileName).constData(), &old) != 0 || ::fstat(file.handle(), &created) != 0)
        return;
    const int fd = file.handle();
    if (old.st_uid != created.st_uid || old.st_gid != created.st_gid) {
        // one who may not give the file away may still keep its group
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
            return; // QSaveFile has already copied the permissions
    }
    // after the owner, whose change clears set-id bits (those are not copied)
    ::fchmod(fd, old.st_mode & 0777);
#endif
}

// A folder, pipe, device or socket, links followed.
bool isOtherThanFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    return info.exists() && !info.isFile();
}

bool isLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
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
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    while (!scanner.stopped()) {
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
        hash.addData(QByteArrayView(block.constData(), scanner.feed(block.constData(), got)));
    }
    NameValueRead read = scanner.result();
    read.fingerprint = hash.result();
    return read;
}

NameValueRead ReadNameValueFile(const QString &fileName, const QStringList &names, qsizetype maxValueLength)
{
    NameValueRead failed;
    if (!QFileInfo::exists(fileName)) {
        failed.result = NameValueRead::Result::Missing;
        return failed;
    }
    failed.result = NameValueRead::Result::Unreadable;
    // only a plain file: a pipe would block the open, a device never end
    QFile file(fileName);
    if (isOtherThanFile(fileName) || !file.open(QIODevice::ReadOnly))
        return failed;
    return ReadNameValues(file, names, maxValueLength);
}

void RemoveSaveLeftovers(const QString &fileName)
{
    // the writer works beside the link's target, under the target's name
    const QFileInfo named(fileName);
    const QFileInfo target(named.isSymLink() ? named.symLinkTarget() : named.absoluteFilePath());
    const QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + u'.';
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = entry.fileName();
        if (!name.startsWith(prefix) || name.size() != prefix.size() + 6 || entry.isSymLink() || !entry.isFile())
            continue;
        if (!std::all_of(name.begin() + prefix.size(), name.end(), isLetterOrDigit))
            continue;
        if (entry.lastModified().toUTC() < settled)
            QFile::remove(entry.absoluteFilePath());
    }
}

void SetWriteFaultForTesting(WriteFault fault)
{
    g_writeFault = fault;
}

void WriteFileAtomically(const QString &fileName, const QByteArray &bytes)
{
    const auto cannotCreate = [&] { return Exception(QStringLiteral("Cannot create file %1").arg(fileName)); };
    const auto writeError = [] { return Exception(QStringLiteral("Stream write error")); };

    // the new file would take the place of whatever the name leads to
    if (isOtherThanFile(fileName))
        throw cannotCreate();
    QSaveFile file(fileName);
    if (g_writeFault == WriteFault::Create || !file.open(QIODevice::WriteOnly))
        throw cannotCreate();
    keepOwnerAndMode(file, fileName);
    // flush before commit: commit() alone can miss a full disk in its last write
    if (g_writeFault == WriteFault::Write || file.write(bytes) != bytes.size() || !file.flush() ||
        !syncToDisk(file)) {
        file.cancelWriting();
        throw writeError();
    }
    if (g_writeFault == WriteFault::Replace) {
        file.cancelWriting();
        file.commit();
        throw cannotCreate();
    }
    if (!file.commit())
        throw file.error() == QFileDevice::RenameError ? cannotCreate() : writeError();
    if (g_writeFault == WriteFault::SyncFolder || !syncFolderOf(fileName))
        throw writeError();
}
