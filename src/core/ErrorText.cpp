#include "core/Exception.h"

QString ErrorDisplayText(const QString &message)
{
    // A box laid out a 1 MiB value (from a hostile file) for seconds on every
    // paint, and showed only its first hundred characters. Keep the start and
    // the end, whole characters only.
    constexpr qsizetype kKept = 100;
    QString text = message;
    if (text.size() > 2 * kKept + 1) {
        const qsizetype head = text[kKept - 1].isHighSurrogate() ? kKept - 1 : kKept;
        const qsizetype tail = text[text.size() - kKept].isLowSurrogate() ? kKept - 1 : kKept;
        text = text.left(head) + u'\u2026' + text.right(tail);
    }
    if (!message.isEmpty() && message.back().unicode() > u'.')
        text += u'.';
    return text;
}

QString ErrorTextWithCause(const QString &message, const QString &cause)
{
    QString text = ErrorDisplayText(message);
    if (cause.isEmpty())
        return text;
    if (text.endsWith(u'.'))
        text.chop(1);
    return text + QStringLiteral(" (%1).").arg(cause);
}
