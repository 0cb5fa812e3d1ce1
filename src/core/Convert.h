#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Text to signed 32-bit integer: leading blanks, then an optional sign and
// decimal digits, or "$", "x", "X", "0x", "0X" and hexadecimal digits read as
// a 32-bit pattern. Nothing may follow the digits.
std::optional<int32_t> TryStrToInt(const QString &text);

// As TryStrToInt, but a text that does not convert raises
// "'<text>' is not a valid integer value".
int32_t StrToInt(const QString &text);

QString IntToStr(int64_t value);

// Characters as a person counts them: Unicode code points, so a character
// outside the Basic Multilingual Plane (an emoji, a pair of UTF-16 units)
// counts once, and so does a lone surrogate.
qsizetype CharacterCount(QStringView text);

// The UTF-16 length of the text's first count characters (all of it when it
// has fewer): never between the two units of a pair.
qsizetype UnitsOfCharacters(QStringView text, qsizetype count);
