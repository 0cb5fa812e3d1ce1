#pragma once

#include <QObject>

#include <functional>

// Windows: a console's Ctrl+C, Ctrl+Break and close, and the log-off and
// shut-down a program with a console is told of, end the program as the
// termination signals do elsewhere (see CatchTerminationSignals).

// Installs the console's handler (from main's first instant on).
void CatchConsoleEvents();
// Whether an event came (before there was an event loop to act on it).
bool ConsoleEventCame();
// From now on, an event runs atOnce on the handler's own thread (which
// needs nothing of the window's), then onEvent in context's thread, through
// its event loop; context gone, nothing more is run.
void WatchConsoleEvents(QObject *context, std::function<void()> onEvent, std::function<void()> atOnce = {});
// The program is done (saved or not): a handler that holds the process
// for the save lets it go.
void ConsoleProgramDone();
// What Windows calls on a thread of its own for an event (CTRL_C_EVENT,
// CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT...): TRUE, the event is taken. Called
// directly by the test of events that cannot be sent from a program.
int ConsoleEventHandler(unsigned long event);
