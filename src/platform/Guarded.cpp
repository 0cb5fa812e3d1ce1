#include "platform/Guarded.h"

#include <utility>

namespace {
std::function<void(const QString &)> &errorDisplay()
{
    static std::function<void(const QString &)> display;
    return display;
}
} // namespace

void SetErrorDisplay(std::function<void(const QString &message)> display)
{
    errorDisplay() = std::move(display);
}

void ShowHandlerError(const QString &message)
{
    if (const auto display = errorDisplay())
        display(message);
}
