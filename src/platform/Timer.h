#pragma once

#include "platform/Application.h"

#include <QObject>

#include <functional>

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

    // Lets tests see the failure of a system without free timers.
    static void SetUnavailableForTesting(bool unavailable);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int m_interval;
    int m_id = 0;
};
