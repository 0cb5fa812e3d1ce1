#include "platform/ConsoleEvents.h"

#include <QPointer>

#include <atomic>
#include <mutex>

// std::min and std::max, not the window system's macros
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The handler runs on a thread of Windows' own. For a close, a log-off or a
// shut-down, Windows ends the process when it returns: it waits for the
// program to be done, up to a little less than the 5 s Windows gives.
std::atomic<bool> g_came{false};
HANDLE g_done = nullptr;
std::mutex g_lock;
QPointer<QObject> g_context;
std::function<void()> g_onEvent;
std::function<void()> g_atOnce;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    return ConsoleEventHandler(event);
}

} // namespace

void CatchConsoleEvents()
{
    if (g_done)
        return;
    g_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool ConsoleEventCame()
{
    return g_came;
}

void WatchConsoleEvents(QObject *context, std::function<void()> onEvent, std::function<void()> atOnce)
{
    std::lock_guard lock(g_lock);
    g_context = context;
    g_onEvent = std::move(onEvent);
    g_atOnce = std::move(atOnce);
}

void ConsoleProgramDone()
{
    {
        std::lock_guard lock(g_lock);
        g_context = nullptr;
    }
    if (g_done)
        ::SetEvent(g_done);
}

int ConsoleEventHandler(unsigned long event)
{
    g_came = true;
    std::function<void()> atOnce;
    {
        std::lock_guard lock(g_lock);
        if (g_context)
            atOnce = g_atOnce;
    }
    // the save is done before the handler returns: for a close Windows
    // ends the process then, and it gives the handler 5 s
    if (atOnce)
        atOnce();
    {
        std::lock_guard lock(g_lock);
        if (g_context)
            QMetaObject::invokeMethod(g_context, g_onEvent, Qt::QueuedConnection);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(g_done, 4500);
    return TRUE;
}
