// Numbers.txt from any bytes. The load must not crash, must give what a plain
// reading of the file's rules gives (lines split naively, keys compared by
// case folding, values decoded by an independent decoder), and saving what
// was loaded the way the program saves and loading that again must give the
// same 70 values and the same highest number.
#include "groups/NumberGroups.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "MISMATCH: %s %s\n", what, qPrintable(detail.left(200)));
    std::abort();
}

// Gives at most `step` bytes per read, so that line ends, CR LF pairs and NULs
// fall across the reader's block boundaries.
class TrickleDevice : public QIODevice {
public:
    TrickleDevice(QByteArray data, qint64 step) : m_data(std::move(data)), m_step(step)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = std::min({max, m_step, qint64(m_data.size()) - m_pos});
        std::memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_step;
    qint64 m_pos = 0;
};

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF. A
// byte order mark is a character like any other here.
std::optional<QString> decodeUtf8(const QByteArray &b)
{
    const auto *s = reinterpret_cast<const unsigned char *>(b.constData());
    const qsizetype n = b.size();
    QString text;
    for (qsizetype i = 0; i < n;) {
        const unsigned c = s[i];
        int extra;
        char32_t cp;
        if (c < 0x80) {
            extra = 0;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + extra >= n)
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        if (cp >= 0x10000) {
            text += QChar(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            text += QChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            text += QChar(char16_t(cp));
        }
        i += extra + 1;
    }
    return text;
}

// Windows-1252 through the C library's converter; the five bytes it leaves
// undefined become the C1 controls of the same number, as Windows does.
const std::array<char16_t, 128> &cp1252High()
{
    static const std::array<char16_t, 128> table = [] {
        std::array<char16_t, 128> t{};
        iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
        if (cd == iconv_t(-1))
            fail("no WINDOWS-1252 converter");
        for (int b = 0x80; b < 0x100; ++b) {
            char in = char(b);
            char16_t out = 0;
            char *pin = &in;
            char *pout = reinterpret_cast<char *>(&out);
            size_t inLeft = 1, outLeft = 2;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == size_t(-1))
                out = char16_t(b);
            t[size_t(b - 0x80)] = out;
        }
        iconv_close(cd);
        return t;
    }();
    return table;
}

QString referenceDecode(const QByteArray &bytes)
{
    if (const auto text = decodeUtf8(bytes))
        return *text;
    QString text;
    for (const char ch : bytes) {
        const auto b = uchar(ch);
        text += b < 0x80 ? QChar(b) : QChar(cp1252High()[b - 0x80]);
    }
    return text;
}

QStringList allKeys()
{
    QStringList keys;
    for (int k = 1; k <= kGroupCount; ++k) {
        keys << NameKey(k);
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            keys << NumberKey(k, p);
    }
    keys << kLottoNumberKey;
    return keys;
}

QHash<QString, QString> referenceRead(QByteArray bytes)
{
    static const QStringList keys = allKeys();
    static const QStringList foldedKeys = [] {
        QStringList folded;
        for (const QString &key : keys)
            folded << key.toCaseFolded();
        return folded;
    }();
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines << line;
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << line;

    QHash<QString, QString> values;
    for (const QByteArray &l : lines) {
        const qsizetype eq = l.indexOf('=');
        if (eq < 0)
            continue;
        const QString name = referenceDecode(l.left(eq)).toCaseFolded();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (!values.contains(keys[i]) && name == foldedKeys[i]) {
                values.insert(keys[i], referenceDecode(l.mid(eq + 1)));
                break;
            }
        }
    }
    return values;
}

void compareContent(const NumbersFileContent &a, const NumbersFileContent &b, const char *what)
{
    for (size_t k = 0; k < size_t(kGroupCount); ++k) {
        if (a.names[k] != b.names[k])
            fail(what, QStringLiteral("name %1: '%2' vs '%3'").arg(k + 1).arg(a.names[k], b.names[k]));
        for (size_t p = 0; p < size_t(kNumbersPerGroup); ++p)
            if (a.numbers[k][p] != b.numbers[k][p])
                fail(what, QStringLiteral("number %1/%2: '%3' vs '%4'").arg(k + 1).arg(p + 1).arg(a.numbers[k][p],
                                                                                               b.numbers[k][p]));
    }
}

const QString &workDir()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // the first byte picks how many bytes each read gives
    if (size == 0)
        return 0;
    const qint64 step = qint64(data[0] % 64) + 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    TrickleDevice device(bytes, step);
    const std::optional<NumbersFileContent> loaded = ReadNumbersFile(device);
    if (!loaded)
        fail("read failed");

    // what the plain reading gives
    const QHash<QString, QString> expected = referenceRead(bytes);
    NumbersFileContent reference;
    for (int k = 1; k <= kGroupCount; ++k) {
        reference.names[size_t(k - 1)] = expected.value(NameKey(k));
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            reference.numbers[size_t(k - 1)][size_t(p - 1)] = expected.value(NumberKey(k, p));
    }
    compareContent(*loaded, reference, "load vs reference");
    if (loaded->lottoNumber != expected.value(kLottoNumberKey))
        fail("LottoNumber vs reference", loaded->lottoNumber);

    // the load's integer step: MaxNumber, or the error (MaxNumber stays 0)
    int32_t maxNumber = 0;
    try {
        maxNumber = StrToInt(loaded->lottoNumber);
    } catch (const Exception &e) {
        if (e.Message() != QStringLiteral("'%1' is not a valid integer value").arg(loaded->lottoNumber))
            fail("conversion message", e.Message());
    }

    // save as the program does, load again
    const QString fileName = workDir() + QStringLiteral("/Numbers.txt");
    const QByteArray saved = NumbersFileText(loaded->names, loaded->numbers, maxNumber).toUtf8();
    if (saved.count("\r\n") != 72 || saved.count('\r') != 72 || saved.count('\n') != 72 || saved.contains('\0'))
        fail("saved file is not 73 lines");
    WriteFileAtomically(fileName, saved);
    const NumbersFileContent again = ReadNumbersFile(fileName);
    compareContent(again, *loaded, "save and load again");
    if (StrToInt(again.lottoNumber) != maxNumber)
        fail("MaxNumber after save and load", again.lottoNumber);
    return 0;
}
