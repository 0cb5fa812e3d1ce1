/*
 * Handles session end with a native event filter on the application. WM_QUERYENDSESSION runs save
 * once per round and answers TRUE. WM_ENDSESSION resets the round and runs end only when wParam
 * says the session ends. The filter is deleted when the application object is destroyed.
 */
#include "platform/SessionEnd.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

class SessionEndFilter : public QAbstractNativeEventFilter {
public:
    SessionEndFilter(std::function<void()> save, std::function<void()> end)
        : m_save(std::move(save)), m_end(std::move(end))
    {
    }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *result) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            // asked once for each window of the program: saved once
            if (!m_asked) {
                m_asked = true;
                m_save();
            }
            *result = TRUE;
            // Returning true keeps Qt from handling the message, so result is what Windows gets.
            return true;
        }
        if (msg->message == WM_ENDSESSION) {
            // Cleared on either answer, so after a cancelled log-off the next query saves again.
            m_asked = false;
            if (msg->wParam)
                m_end();
            *result = 0;
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_save;
    std::function<void()> m_end;
    bool m_asked = false;
};

} // namespace

void WatchSessionEndMessages(QApplication &app, std::function<void()> save, std::function<void()> end)
{
    // as long as the application: it is made once, by RunProgram
    auto *filter = new SessionEndFilter(std::move(save), std::move(end));
    app.installNativeEventFilter(filter);
    QObject::connect(&app, &QObject::destroyed, [filter] { delete filter; });
}
