#pragma once

#include "platform/Guarded.h"

#include <QObject>

#include <functional>
#include <vector>

// A timer that ticks every Interval milliseconds while Enabled. Enabling an
// enabled timer changes nothing (its count is not restarted). When no system
// timer can be had, enabling raises "Not enough timers available".
class TestClock;

class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject *owner, int interval = 1000, bool enabled = false);
    ~TTimer() override;

    bool Enabled() const { return m_id != 0; }
    void SetEnabled(bool enabled);
    int Interval() const { return m_interval; }
    void SetInterval(int interval);

    std::function<void(TObject *sender)> OnTimer;

    // Lets tests see the failure of a system without free timers.
    static void SetUnavailableForTesting(bool unavailable);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class TestClock;
    void fire();

    int m_interval;
    int m_id = 0;     // the event loop's timer, or kOnTestClock
    qint64 m_due = 0; // on a test clock: when the next tick falls due
};

// Time for the timers of the program, moved on by a test: while one exists,
// timers that are enabled run on it instead of the event loop, so a sequence
// of ticks (the splash screen's three seconds, a roll) runs at once and
// exactly. Modal windows are then driven through TForm's modal hook.
class TestClock {
public:
    TestClock();
    ~TestClock();
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;

    static TestClock *Current();
    qint64 Now() const { return m_now; }

    // Moves time on by ms, firing each tick that falls due on the way, in
    // order of time (timers due together: in the order they were enabled).
    void Advance(qint64 ms);
    // Time passes with the program busy: no tick fires. Like the event loop,
    // a timer that missed ticks fires once at the next Advance and then keeps
    // its interval from there.
    void Stall(qint64 ms) { m_now += ms; }
    // When the next tick falls due (no earlier than now); -1 with no timer enabled.
    qint64 NextDue() const;

private:
    friend class TTimer;
    void add(TTimer *timer);
    void remove(TTimer *timer);

    qint64 m_now = 0;
    std::vector<TTimer *> m_timers; // enabled, in the order they were enabled
};
