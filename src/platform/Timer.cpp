/*
 * Runs TTimer's ticks either on Qt's event-loop timers or on a TimerClock installed with Set.
 * SetEnabled picks the source at enable time and records it in m_clock, so disabling stops it
 * there even if the current clock has changed since. Both paths end in fire, which runs OnTimer
 * through Guarded.
 */
#include "platform/Timer.h"

#include <QTimerEvent>

namespace {
TimerClock *g_clock = nullptr;
// Nonzero so that Enabled() holds for a timer that runs on a clock rather than on a Qt timer id.
constexpr int kOnClock = -1;
} // namespace

void TimerClock::Set(TimerClock *clock)
{
    g_clock = clock;
}

TimerClock *TimerClock::Current()
{
    return g_clock;
}

void TimerClock::Tick(TTimer *timer)
{
    timer->fire();
}

TTimer::TTimer(QObject *owner, int interval, bool enabled) : QObject(owner), m_interval(interval)
{
    SetEnabled(enabled);
}

TTimer::~TTimer()
{
    SetEnabled(false);
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == Enabled())
        return;
    if (!enabled) {
        if (m_clock)
            m_clock->Stop(this);
        else
            killTimer(m_id);
        m_id = 0;
        m_clock = nullptr;
        return;
    }
    if (g_clock) {
        if (!g_clock->Start(this))
            throw Exception(QStringLiteral("Not enough timers available"));
        m_clock = g_clock;
        m_id = kOnClock;
        return;
    }
    // precise: the picker's 11 ms ticks must keep time
    const int id = startTimer(m_interval, Qt::PreciseTimer);
    if (id == 0)
        throw Exception(QStringLiteral("Not enough timers available"));
    m_id = id;
}

void TTimer::SetInterval(int interval)
{
    if (interval == m_interval)
        return;
    m_interval = interval;
    // Disabling and then enabling again applies the new interval, so the tick count starts over
    // from now.
    if (Enabled()) {
        SetEnabled(false);
        SetEnabled(true);
    }
}

void TTimer::timerEvent(QTimerEvent *event)
{
    // Events for other timer ids are skipped.
    if (event->timerId() == m_id)
        fire();
}

void TTimer::fire()
{
    if (OnTimer)
        Guarded([this] { OnTimer(this); });
}
