#include "platform/TextFile.h"

#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <vector>

#include <cerrno>
#if defined(Q_OS_UNIX)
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

class LineScanner {
public:
    explicit LineScanner(const QStringList &names) : m_names(names), m_found(names.size(), false)
    {
        for (int i = 0; i < names.size(); ++i)
            m_index.insert(names[i].toLatin1().toLower(), i);
    }

    // Returns false once a NUL has ended the text.
    bool feed(const char *data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            const char c = data[i];
            if (skipByteOrderMark(c))
                continue;
            if (c == '\0') {
                endLine();
                return false;
            }
            if (c == '\n' && m_afterCR) {
                m_afterCR = false;
                continue;
            }
            m_afterCR = false;
            if (c == '\r' || c == '\n') {
                m_afterCR = c == '\r';
                endLine();
                continue;
            }
            take(c);
        }
        return true;
    }

    void finish()
    {
        skipByteOrderMark('\0');
        endLine();
    }

    QHash<QString, QString> result() const { return m_values; }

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

    void take(char c)
    {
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
            m_buffer.append(c);
            break;
        case Phase::Skip:
            break;
        }
    }

    void endLine()
    {
        if (m_phase == Phase::Value) {
            m_found[size_t(m_wanted)] = true;
            m_values.insert(m_names[m_wanted], DecodeLocal8Bit(m_buffer));
        }
        m_buffer.clear();
        m_phase = Phase::Name;
        m_wanted = -1;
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
    QHash<QString, QString> m_values;
    QByteArray m_buffer;
    Phase m_phase = Phase::Name;
    int m_wanted = -1;
    bool m_afterCR = false;
    int m_markBytes = 0; // bytes of a byte order mark seen at the start; -1 once past it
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

// A folder, pipe, device or socket, links followed.
bool isOtherThanFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    return info.exists() && !info.isFile();
}

} // namespace

QString DecodeLocal8Bit(const QByteArray &bytes)
{
    // a U+FEFF that starts a value is the value's own
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes[i]);
        text[i] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

std::optional<QHash<QString, QString>> ReadNameValues(QIODevice &device, const QStringList &names)
{
    LineScanner scanner(names);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(block.data(), block.size());
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        if (!scanner.feed(block.constData(), got))
            return scanner.result();
    }
    scanner.finish();
    return scanner.result();
}

QHash<QString, QString> ReadNameValues(const QString &fileName, const QStringList &names)
{
    QFile file(fileName);
    std::optional<QHash<QString, QString>> values;
    // only a plain file: a pipe would block the open, a device never end
    if (!isOtherThanFile(fileName) && file.open(QIODevice::ReadOnly))
        values = ReadNameValues(file, names);
    if (!values)
        throw Exception(QStringLiteral("Cannot open file %1").arg(fileName));
    return *values;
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
}
