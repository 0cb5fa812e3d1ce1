#include "platform/Timer.h"

#include <QTimerEvent>

#include <algorithm>

namespace {
bool g_unavailable = false;
TestClock *g_clock = nullptr;
constexpr int kOnTestClock = -1;
} // namespace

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
        if (m_id == kOnTestClock)
            g_clock->remove(this);
        else
            killTimer(m_id);
        m_id = 0;
        return;
    }
    if (g_clock && !g_unavailable) {
        m_id = kOnTestClock;
        m_due = g_clock->Now() + std::max(m_interval, 1);
        g_clock->add(this);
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
    if (event->timerId() == m_id)
        fire();
}

void TTimer::fire()
{
    if (OnTimer)
        Guarded([this] { OnTimer(this); });
}

TestClock::TestClock()
{
    Q_ASSERT(!g_clock);
    g_clock = this;
}

TestClock::~TestClock()
{
    // timers still enabled go back to nothing: a test ends its sequences
    for (TTimer *timer : m_timers)
        timer->m_id = 0;
    g_clock = nullptr;
}

TestClock *TestClock::Current()
{
    return g_clock;
}

void TestClock::add(TTimer *timer)
{
    m_timers.push_back(timer);
}

void TestClock::remove(TTimer *timer)
{
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end());
}

qint64 TestClock::NextDue() const
{
    qint64 next = -1;
    for (const TTimer *timer : m_timers)
        if (next < 0 || timer->m_due < next)
            next = timer->m_due;
    return next < 0 ? -1 : std::max(next, m_now);
}

void TestClock::Advance(qint64 ms)
{
    const qint64 until = m_now + ms;
    for (;;) {
        // a tick may enable, disable or delete timers: look again each time
        auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                     [](const TTimer *a, const TTimer *b) { return a->m_due < b->m_due; });
        if (next == m_timers.end() || (*next)->m_due > until)
            break;
        TTimer *timer = *next;
        m_now = std::max(m_now, timer->m_due);
        timer->m_due += std::max(timer->m_interval, 1);
        if (timer->m_due <= m_now) // missed ticks are not made up
            timer->m_due = m_now + std::max(timer->m_interval, 1);
        // keep the order of timers due together: the fired one goes last
        remove(timer);
        add(timer);
        timer->fire();
    }
    m_now = until;
}
