#pragma once

#include <functional>

class QApplication;

// Windows asks each top-level window whether the session may end
// (WM_QUERYENDSESSION), then tells them whether it does (WM_ENDSESSION):
// another program or the user may still call a log-off off. At the
// question save runs (once for all the program's windows) and the answer is
// yes, at once, without a box; end runs only when the session does end.
// Qt's own handling, which ends the program at the question, is not used.
void WatchSessionEndMessages(QApplication &app, std::function<void()> save, std::function<void()> end);
