// The integer conversion against a plain reference: texts matched by simple
// patterns, digits counted rather than accumulated, and the value taken from
// the C library. Every text that converts must also come back from its
// decimal form; every one that does not must give the fixed message.
#include "core/Convert.h"
#include "core/Exception.h"

#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "MISMATCH: %s for '%s'\n", what, qPrintable(text.left(200)));
    std::abort();
}

std::optional<int32_t> reference(const QString &text)
{
    // [0-9] is ASCII only (\d would take other scripts' digits); \z because
    // $ also matches before a last line feed
    static const QRegularExpression decimal(QStringLiteral("^ *([+-]?)([0-9]+)\\z"));
    static const QRegularExpression hex(QStringLiteral("^ *(?:\\$|x|X|0x|0X)([0-9A-Fa-f]+)\\z"));
    if (const auto m = hex.match(text); m.hasMatch()) {
        QString digits = m.captured(1);
        while (digits.size() > 1 && digits.startsWith(u'0'))
            digits.remove(0, 1);
        if (digits.size() > 8)
            return std::nullopt;
        return int32_t(uint32_t(std::stoul(digits.toStdString(), nullptr, 16)));
    }
    if (const auto m = decimal.match(text); m.hasMatch()) {
        QString digits = m.captured(2);
        while (digits.size() > 1 && digits.startsWith(u'0'))
            digits.remove(0, 1);
        if (digits.size() > 10)
            return std::nullopt;
        long long value = std::stoll(digits.toStdString());
        if (m.captured(1) == QStringLiteral("-"))
            value = -value;
        if (value < INT32_MIN || value > INT32_MAX)
            return std::nullopt;
        return int32_t(value);
    }
    return std::nullopt;
}

void check(const QString &text)
{
    const std::optional<int32_t> got = TryStrToInt(text);
    const std::optional<int32_t> want = reference(text);
    if (got != want)
        fail(got    ? "converted, the reference refuses"
             : want ? "refused, the reference converts"
                    : "values differ",
             text);
    if (got) {
        if (TryStrToInt(IntToStr(*got)) != got)
            fail("decimal form does not come back", text);
        if (StrToInt(text) != *got)
            fail("StrToInt differs from TryStrToInt", text);
        return;
    }
    try {
        StrToInt(text);
        fail("StrToInt converted a refused text", text);
    } catch (const Exception &e) {
        if (e.Message() != QStringLiteral("'%1' is not a valid integer value").arg(text))
            fail("wrong message", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto *chars = reinterpret_cast<const char *>(data);
    // as UTF-8 text (as typed or read from the file), and as raw UTF-16 code
    // units, lone surrogates and all
    check(QString::fromUtf8(chars, qsizetype(size)));
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    check(QString::fromUtf16(units.data(), qsizetype(units.size())));
    return 0;
}
