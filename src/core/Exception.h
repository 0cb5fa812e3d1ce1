#pragma once

#include <QString>

#include <exception>

// The one error type of the program. Handlers throw it and never catch it;
// the boundary helper in platform/Guarded.h shows it to the user.
class Exception : public std::exception {
public:
    explicit Exception(QString message, QString cause = {})
        : m_message(std::move(message)), m_cause(std::move(cause)), m_utf8(m_message.toUtf8())
    {
    }

    const QString &Message() const { return m_message; }
    // why the system refused, for standard error (a box shows the message)
    const QString &Cause() const { return m_cause; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_cause;
    QByteArray m_utf8;
};

// Ends a handler without a word: the boundary shows nothing (a close that
// the user called off).
class EAbort : public Exception {
public:
    EAbort() : Exception(QString()) {}
};

// The error display's text: the message, "." added unless it ends in a
// character up to "."; a very long message keeps its start and its end.
QString ErrorDisplayText(const QString &message);
// The same with what stands behind it, for standard error (a box says only
// what): "Cannot create file Numbers.txt (Permission denied)."
QString ErrorTextWithCause(const QString &message, const QString &cause);
