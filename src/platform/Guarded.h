#pragma once

#include "core/Exception.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

using TObject = QObject;

// What shows the message of an error a handler raised, and is told what the
// system said behind it (errno's text; empty when nothing): the application
// sets its error display when it is made. Until then such an error is dropped.
using ErrorDisplay = std::function<void(const QString &message, const QString &cause)>;
void SetErrorDisplay(ErrorDisplay display);
// Shows it through the display set, if any.
void ShowHandlerError(const QString &message, const QString &cause = {});

// Every place where Qt calls into the program goes through here: what the
// handler throws ends the handler, is shown by the error display, and the
// program carries on. Returns false when the handler raised an error.
template <typename F> bool Guarded(F &&handler) noexcept
{
    QString message;
    QString cause;
    try {
        handler();
        return true;
    } catch (const EAbort &) {
        return false;
    } catch (const Exception &e) {
        message = e.Message();
        cause = e.Cause();
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    ShowHandlerError(message, cause);
    return false;
}

// Connects a signal to a handler of the form Handler(TObject *Sender), behind
// the boundary.
template <typename Sender, typename Signal, typename Receiver>
QMetaObject::Connection Bind(Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*handler)(TObject *))
{
    return QObject::connect(sender, signal, receiver,
                            [sender, receiver, handler] { Guarded([&] { (receiver->*handler)(sender); }); });
}
