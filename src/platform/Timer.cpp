#include "platform/Timer.h"

#include <QTimerEvent>

namespace {
bool g_unavailable = false;
}

TTimer::TTimer(QObject *owner, int interval, bool enabled) : QObject(owner), m_interval(interval)
{
    SetEnabled(enabled);
}

TTimer::~TTimer()
{
    SetEnabled(false);
}

void TTimer::SetUnavailableForTesting(bool unavailable)
{
    g_unavailable = unavailable;
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == Enabled())
        return;
    if (!enabled) {
        killTimer(m_id);
        m_id = 0;
        return;
    }
    // precise: the picker's 11 ms ticks must keep time
    const int id = g_unavailable ? 0 : startTimer(m_interval, Qt::PreciseTimer);
    if (id == 0)
        throw Exception(QStringLiteral("Not enough timers available"));
    m_id = id;
}

void TTimer::SetInterval(int interval)
{
    if (interval == m_interval)
        return;
    m_interval = interval;
    if (Enabled()) {
        SetEnabled(false);
        SetEnabled(true);
    }
}

void TTimer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_id || !OnTimer)
        return;
    Guarded([this] { OnTimer(this); });
}
