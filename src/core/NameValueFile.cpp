// The reader of name=value files: lines, their decoding, the fingerprint of
// every byte, and the limits that keep memory and time small.
#include "core/TextFile.h"

#include "core/FileSystem.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {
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
        : m_names(names), m_found(size_t(names.size()), false), m_maxValueLength(maxValueLength),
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
            read.eightBit = m_eightBit;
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
            QString value = DecodeLocal8Bit(m_buffer, &m_eightBit);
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
    bool m_eightBit = false; // a wanted value held a byte of the 8-bit code page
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

} // namespace

qsizetype MaxLineBytes(qsizetype maxValueLength)
{
    return kMaxNameBytes + 1 + kMaxBytesPerChar * maxValueLength;
}

qint64 MaxFileBytes(qsizetype lines, qsizetype maxValueLength)
{
    return 3 + qint64(lines) * (MaxLineBytes(maxValueLength) + 2);
}

QString DecodeLocal8Bit(const QByteArray &bytes, bool *eightBit)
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
            if (eightBit)
                *eightBit = true;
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

QByteArray EncodeLocal8Bit(const QString &text, bool eightBit)
{
    if (!eightBit)
        return text.toUtf8();
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes[i] = char(c);
            continue;
        }
        const auto *high = std::find(std::begin(kCp1252High), std::end(kCp1252High), c);
        if (high == std::end(kCp1252High))
            return text.toUtf8(); // no byte of the code page for it
        bytes[i] = char(0x80 + (high - std::begin(kCp1252High)));
    }
    // bytes that would be read as UTF-8 (\xC3\xA9 for "Ã©") are not this text
    return DecodeLocal8Bit(bytes) == text ? bytes : text.toUtf8();
}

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
    // The chain's end, opened without following a link there: a link made
    // in between is looked at again, so what is read is where it leads.
    QByteArray path;
    fs::File file;
    fs::Look seen;
    for (int tries = 0; tries < 3 && !file.isOpen(); ++tries) {
        path = fs::followLinks(name);
        file = fs::openToRead(path, seen);
        if (!file.isOpen() && fs::lastError().fault != fs::Fault::IsLink)
            break;
    }
    failed.leadsTo = path;
    if (!file.isOpen()) {
        const fs::Fault fault = fs::lastError().fault;
        failed.notAFile = fault == fs::Fault::NotAFile;
        failed.held = fault == fs::Fault::Busy;
        failed.result =
            fault == fs::Fault::NotThere ? NameValueRead::Result::Missing : NameValueRead::Result::Unreadable;
        return failed;
    }
    const auto read = [&file](char *data, qint64 size) { return fs::read(file, data, size); };
    NameValueRead result = readNameValues(read, names, maxValueLength, maxFileBytes, qint64(seen.size));
    // what was read was read: a failing close of a look changes nothing
    file.close();
    result.leadsTo = path;
    result.device = seen.identity.device;
    result.inode = seen.identity.file;
    result.names = seen.names;
    return result;
}
