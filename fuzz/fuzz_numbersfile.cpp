// Numbers.txt from any bytes. The load must not crash, must give what a plain
// reading of the file's rules gives (lines split naively, keys compared by
// case folding, values decoded by an independent decoder, the same files
// refused for their length), and saving what
// was loaded the way the program saves and loading that again must give the
// same 70 values and the same highest number.
#include "core/Convert.h"
#include "core/Exception.h"
#include "core/NumberGroups.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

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

// The well-formed UTF-8 byte sequences, as the Unicode standard tables them
// (no overlong forms, no surrogates, nothing past U+10FFFF): the length of
// the one that starts here, 0 when none does.
int wellFormedLength(const unsigned char *s, qsizetype left)
{
    struct Form {
        int length;
        unsigned char low[4], high[4];
    };
    static constexpr Form kForms[] = {
        {1, {0x00}, {0x7F}},
        {2, {0xC2, 0x80}, {0xDF, 0xBF}},
        {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
        {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
        {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
        {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
        {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
        {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
        {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    for (const Form &form : kForms) {
        if (left < form.length)
            continue;
        bool fits = true;
        for (int k = 0; k < form.length && fits; ++k)
            fits = s[k] >= form.low[k] && s[k] <= form.high[k];
        if (fits)
            return form.length;
    }
    return 0;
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

// Each well-formed sequence through Qt's own UTF-8 decoder, every other
// byte on its own as Windows-1252.
QString referenceDecode(const QByteArray &bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        if (const int n = wellFormedLength(s + i, bytes.size() - i)) {
            // a U+FEFF stays a character here
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            text += utf8.decode(QByteArrayView(bytes.constData() + i, n));
            i += n;
        } else {
            text += s[i] < 0x80 ? QChar(s[i]) : QChar(cp1252High()[s[i] - 0x80]);
            ++i;
        }
    }
    return text;
}

// The values, or nothing when the file is refused: a line longer than a
// 64-byte name, "=" and four bytes for each character a value may hold, or
// a wanted value of more characters (code points) than that.
std::optional<QHash<QString, QString>> referenceRead(QByteArray bytes)
{
    const QStringList &keys = NumbersFileKeys();
    static const QStringList foldedKeys = [] {
        QStringList folded;
        for (const QString &key : NumbersFileKeys())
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
        if (l.size() > 64 + 1 + 4 * qsizetype(kMaxValueLength))
            return std::nullopt;
        const qsizetype eq = l.indexOf('=');
        if (eq < 0)
            continue;
        const QString name = referenceDecode(l.left(eq)).toCaseFolded();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (!values.contains(keys[i]) && name == foldedKeys[i]) {
                const QString value = referenceDecode(l.mid(eq + 1));
                if (value.toUcs4().size() > kMaxValueLength)
                    return std::nullopt;
                values.insert(keys[i], value);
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
                fail(what, QStringLiteral("number %1/%2: '%3' vs '%4'")
                               .arg(k + 1)
                               .arg(p + 1)
                               .arg(a.numbers[k][p], b.numbers[k][p]));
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
    const NumbersFileLook look = ReadNumbersFile(device);
    if (look.state == NumbersFileLook::State::Missing || look.state == NumbersFileLook::State::Unreadable)
        fail("read failed");

    // what the plain reading gives
    const std::optional<QHash<QString, QString>> plain = referenceRead(bytes);
    if (!plain) {
        if (look.state != NumbersFileLook::State::Refused)
            fail("loaded a file past the limit");
        return 0;
    }
    if (look.state == NumbersFileLook::State::Refused)
        fail("refused a file within the limit", look.problem);
    // a change anywhere, after a NUL too, is a change
    if (look.fingerprint != FingerprintOf(bytes))
        fail("the fingerprint is not of every byte");
    const NumbersFileContent *loaded = &look.content;
    const QHash<QString, QString> &expected = *plain;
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
