#pragma once

#include "platform/Timer.h"

#include <QtGlobal>

#include <algorithm>
#include <vector>

// Time for the program's timers, moved on by a test: while one exists,
// timers that are enabled run on it instead of the event loop, so a sequence
// of ticks (the splash screen's three seconds, a roll) runs at once and
// exactly. Modal windows are then driven through TForm's modal hook.
class TestClock : public TimerClock {
public:
    TestClock()
    {
        Q_ASSERT(!Current());
        Set(this);
    }
    ~TestClock() override
    {
        // timers still enabled go back to nothing: a test ends its sequences
        const auto left = m_timers;
        for (const Due &due : left)
            due.timer->SetEnabled(false);
        if (Current() == this)
            Set(nullptr);
    }
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;

    qint64 Now() const { return m_now; }

    // Moves time on by ms, firing each tick that falls due on the way, in
    // order of time (timers due together: in the order they were enabled).
    void Advance(qint64 ms)
    {
        const qint64 until = m_now + ms;
        for (;;) {
            // a tick may enable, disable or delete timers: look again each time
            auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                         [](const Due &a, const Due &b) { return a.at < b.at; });
            if (next == m_timers.end() || next->at > until)
                break;
            Due due = *next;
            m_now = std::max(m_now, due.at);
            due.at += step(due.timer);
            if (due.at <= m_now) // missed ticks are not made up
                due.at = m_now + step(due.timer);
            // keep the order of timers due together: the fired one goes last
            m_timers.erase(next);
            m_timers.push_back(due);
            Tick(due.timer);
        }
        m_now = until;
    }
    // Time passes with the program busy: no tick fires. Like the event loop,
    // a timer that missed ticks fires once at the next Advance and then keeps
    // its interval from there.
    void Stall(qint64 ms) { m_now += ms; }
    // When the next tick falls due (no earlier than now); -1 with no timer enabled.
    qint64 NextDue() const
    {
        qint64 next = -1;
        for (const Due &due : m_timers)
            if (next < 0 || due.at < next)
                next = due.at;
        return next < 0 ? -1 : std::max(next, m_now);
    }

    bool Start(TTimer *timer) override
    {
        m_timers.push_back({timer, m_now + step(timer)});
        return true;
    }
    void Stop(TTimer *timer) override
    {
        m_timers.erase(
            std::remove_if(m_timers.begin(), m_timers.end(), [timer](const Due &due) { return due.timer == timer; }),
            m_timers.end());
    }

private:
    struct Due {
        TTimer *timer;
        qint64 at; // when its next tick falls due
    };
    static qint64 step(const TTimer *timer) { return std::max(timer->Interval(), 1); }

    qint64 m_now = 0;
    std::vector<Due> m_timers; // enabled, in the order they were enabled
};

// A system without a free timer: while one exists, enabling a timer raises
// "Not enough timers available".
class NoFreeTimers : public TimerClock {
public:
    NoFreeTimers()
    {
        m_before = Current();
        Set(this);
    }
    ~NoFreeTimers() override { Set(m_before); }
    NoFreeTimers(const NoFreeTimers &) = delete;
    NoFreeTimers &operator=(const NoFreeTimers &) = delete;

    bool Start(TTimer *) override { return false; }
    void Stop(TTimer *) override {}

private:
    TimerClock *m_before;
};
