/*
 * Keeps one process-wide error display that SetErrorDisplay replaces; ShowHandlerError calls it
 * only when one is set.
 */
#include "platform/Guarded.h"

#include <utility>

namespace {
ErrorDisplay &errorDisplay()
{
    static ErrorDisplay display;
    return display;
}
} // namespace

void SetErrorDisplay(ErrorDisplay display)
{
    errorDisplay() = std::move(display);
}

void ShowHandlerError(const QString &message, const QString &cause)
{
    if (const auto display = errorDisplay())
        display(message, cause);
}
