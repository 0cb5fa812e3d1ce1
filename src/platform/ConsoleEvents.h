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
