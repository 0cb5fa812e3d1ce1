#pragma once

#include "platform/Guarded.h"

#include <QObject>

#include <functional>
#include <vector>

class TTimer;

// Where the timers' ticks come from: the event loop's system timers, or a
// clock set in their place (one that moves time on by itself, say).
class TimerClock {
public:
    virtual ~TimerClock() = default;
    // A timer is enabled: it is to tick every Interval() milliseconds from
    // now on; false when no timer can be had.
    virtual bool Start(TTimer *timer) = 0;
    // The timer is disabled or destroyed: no tick of it after this.
    virtual void Stop(TTimer *timer) = 0;

    // The clock that timers enabled from now on run on (nullptr: the event
    // loop's). A timer stays on the clock it was enabled on until disabled.
    static void Set(TimerClock *clock);
    static TimerClock *Current();

protected:
    // the timer's tick, as the event loop gives it
    static void Tick(TTimer *timer);
};

// A timer that ticks every Interval milliseconds while Enabled. Enabling an
// enabled timer changes nothing (its count is not restarted). When no system
// timer can be had, enabling raises "Not enough timers available".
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

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class TimerClock;
    void fire();

    int m_interval;
    int m_id = 0;                  // the event loop's timer, or kOnClock
    TimerClock *m_clock = nullptr; // the clock it was enabled on, if not the event loop's
};
