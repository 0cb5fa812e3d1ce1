// SIGTERM, SIGHUP and SIGINT from the first instant of main: each case runs in
// a process of its own (the handlers and the application are the process's),
// named by the first argument.
#include "platform/Application.h"
#include "platform/Forms.h"

#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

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

} // namespace

int main(int argc, char **argv)
{
    CatchTerminationSignals();
    const char *moment = argc > 1 ? argv[1] : "";
    if (std::strcmp(moment, "before-the-program") == 0) {
        // all three are caught already: the process lives on
        for (int sig : {SIGTERM, SIGHUP, SIGINT})
            std::raise(sig);
        bool ran = false;
        const int code = RunProgram(argc, argv, [&] { ran = true; });
        check(code == 0, "exit code 0");
        check(!ran, "nothing of the program ran");
    } else if (std::strcmp(moment, "before-the-event-loop") == 0) {
        bool timedOut = false;
        const int code = RunProgram(argc, argv, [&] {
            Application->CreateForm(g_window);
            // the window exists, no event loop has run yet
            std::raise(SIGTERM);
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
