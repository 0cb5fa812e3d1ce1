/*
 * Converts text to signed 32-bit integers and counts characters by code point. TryStrToInt skips
 * leading spaces only, then reads either hexadecimal digits after a prefix, as an unsigned 32-bit
 * pattern, or an optional sign and decimal digits; any other character fails. StrToInt throws
 * where TryStrToInt gives nothing. CharacterCount and UnitsOfCharacters walk the UTF-16 units and
 * step over a high and low surrogate pair as one character.
 */
#include "core/Convert.h"

#include "core/Exception.h"

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

std::optional<int32_t> TryStrToInt(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    if (i == n)
        return std::nullopt;

    qsizetype hexStart = -1;
    // "$", "x" and "X" start the digits at once; "0x" needs its second character checked, so a
    // lone "0" falls through to the decimal path.
    if (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')
        hexStart = i + 1;
    else if (text[i] == u'0' && i + 1 < n && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        hexStart = i + 2;

    if (hexStart >= 0) {
        if (hexStart == n)
            return std::nullopt;
        uint64_t value = 0;
        for (qsizetype j = hexStart; j < n; ++j) {
            const int d = hexDigit(text[j]);
            if (d < 0)
                return std::nullopt;
            value = value * 16 + uint64_t(d);
            // Checked after each digit, so value never grows past 32 bits: "$FFFFFFFF" gives
            // 4294967295, cast to -1, while "$100000000" fails.
            if (value > 0xFFFFFFFFull)
                return std::nullopt;
        }
        return int32_t(uint32_t(value));
    }

    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-') {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == n)
        return std::nullopt;
    int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        value = value * 10 + (u - '0');
        // The bound lets 2147483648 through so that "-2147483648" converts; "2147483648" without
        // the minus then fails at the range check below.
        if (value > int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return int32_t(value);
}

int32_t StrToInt(const QString &text)
{
    if (const auto value = TryStrToInt(text))
        return *value;
    throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

QString IntToStr(int64_t value)
{
    return QString::number(value);
}

namespace {

bool pairAt(QStringView text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}

} // namespace

qsizetype CharacterCount(QStringView text)
{
    qsizetype count = 0;
    // Example: "a" followed by a surrogate pair: i=0 counts 1, i=1 is a pair and skips to 2, the
    // step makes i 3 and count 2.
    for (qsizetype i = 0; i < text.size(); ++i, ++count)
        if (pairAt(text, i))
            ++i;
    return count;
}

qsizetype UnitsOfCharacters(QStringView text, qsizetype count)
{
    qsizetype i = 0;
    // Stops when count runs out or the text ends; for "a" and a pair, count 1 gives 1 and count 2
    // gives 3, past the low surrogate.
    for (; i < text.size() && count > 0; ++i, --count)
        if (pairAt(text, i))
            ++i;
    return i;
}
