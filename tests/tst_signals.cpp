// SIGTERM, SIGHUP and SIGINT from the first instant of main (on Windows the
// console's Ctrl+C, in a console of the test's own): each case
// runs in a process of its own (the handlers and the application are the
// process's), named by the first argument.
#include "platform/Application.h"
#include "platform/Forms.h"

#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include "windows/WindowsApi.h"
#endif

namespace {

int g_failures = 0;

void check(bool ok, const char *what)
{
    std::fprintf(stderr, "%s: %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok)
        ++g_failures;
}

class Window : public TForm {
public:
    using TForm::TForm;
    int closes = 0;
    bool unattended = false;

protected:
    void FormClose() override
    {
        ++closes;
        unattended = Application->EndingSession();
    }
};

Window *g_window = nullptr;

#ifdef Q_OS_WIN
// The console's Ctrl+C, in a console of the process's own (the one it was
// given, if any, is left: the event would reach every process on it). It
// comes on a thread of its own, a moment later. (Wine 8 makes no Ctrl+Break:
// the handler takes both alike.)
void consoleEvent()
{
    ::FreeConsole();
    check(::AllocConsole() != 0, "a console of its own");
    check(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0, "Ctrl+C was sent");
    ::Sleep(1000);
}
#endif

// What stands for a termination: the signals, or the console's Ctrl+C.
void terminate(bool all)
{
#ifdef Q_OS_WIN
    Q_UNUSED(all);
    consoleEvent();
#else
    if (all) {
        for (int sig : {SIGTERM, SIGHUP, SIGINT})
            std::raise(sig);
    } else {
        std::raise(SIGTERM);
    }
#endif
}

} // namespace

int main(int argc, char **argv)
{
    CatchTerminationSignals();
    const char *moment = argc > 1 ? argv[1] : "";
    if (std::strcmp(moment, "before-the-program") == 0) {
        // all are caught already: the process lives on
        terminate(true);
        bool ran = false;
        const int code = RunProgram(argc, argv, [&] { ran = true; });
        check(code == 0, "exit code 0");
        check(!ran, "nothing of the program ran");
    } else if (std::strcmp(moment, "before-the-event-loop") == 0) {
        bool timedOut = false;
        const int code = RunProgram(argc, argv, [&] {
            Application->CreateForm(g_window);
            // the window exists, no event loop has run yet
            terminate(false);
            QTimer::singleShot(5000, [&] {
                timedOut = true;
                Application->Terminate();
            });
            Application->Run();
            check(!timedOut, "the event loop took the signal");
            check(g_window->closes == 1 && g_window->unattended, "the window closed once, as at a logout");
            check(Application->Terminated(), "the program ended");
        });
        check(code == 0, "exit code 0");
    } else {
        std::fprintf(stderr, "usage: %s before-the-program | before-the-event-loop\n", argv[0]);
        return 2;
    }
    return g_failures == 0 ? 0 : 1;
}
