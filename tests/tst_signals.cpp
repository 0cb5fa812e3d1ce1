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
#include "platform/ConsoleEvents.h"
#include "windows/WindowsApi.h"

#include <string>
#include <thread>
#endif

namespace {

int g_failures = 0;
int g_argc = 0;
char **g_argv = nullptr;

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

#ifdef Q_OS_WIN
// The save a console's close or Ctrl+Break starts: the groups' file, written
// in two halves a second and a half apart.
constexpr char kFirstHalf[] = "Name1=First\r\n";
constexpr char kSecondHalf[] = "Name2=Second\r\n";

void slowSave(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fputs(kFirstHalf, f);
    std::fflush(f);
    ::Sleep(1500);
    std::fputs(kSecondHalf, f);
    std::fclose(f);
}

// Wine sends neither a console's close nor its Ctrl+Break: the handler is
// called as Windows calls it, on a thread of its own, once the window is
// shown; when it returns, the process is ended at once, as Windows ends it
// after a close (the hardest case for Ctrl+Break too).
int eventChild(unsigned long event, const std::string &path)
{
    return RunProgram(g_argc, g_argv, [&] {
        Application->CreateForm(g_window);
        // the signal's save (First); nothing changes after it, so the
        // window's and the deadline's saves of what changed have nothing
        SetUnattendedSave([path](UnattendedSave how) {
            if (how == UnattendedSave::First)
                slowSave(path);
        });
        QTimer::singleShot(0, [event] {
            std::thread([event] {
                ConsoleEventHandler(event);
                ::TerminateProcess(::GetCurrentProcess(), 3);
            }).detach();
        });
        Application->Run();
    });
}

// Runs the child for the event and reads what it saved once it is gone.
void eventSaves(const char *name, const char *childMoment)
{
    char folder[MAX_PATH];
    ::GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "quillora-console-" + name + ".txt";
    std::remove(path.c_str());
    char self[MAX_PATH];
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" " + childMoment + " \"" + path + "\"";
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    check(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &child) != 0,
          "the child started");
    check(::WaitForSingleObject(child.hProcess, 30000) == WAIT_OBJECT_0, "the child ended");
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    std::string saved;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        saved.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    std::remove(path.c_str());
    check(saved == std::string(kFirstHalf) + kSecondHalf, "the save was done before the handler returned");
}
#endif

} // namespace

int main(int argc, char **argv)
{
    CatchTerminationSignals();
    g_argc = argc;
    g_argv = argv;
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
#ifdef Q_OS_WIN
    } else if (std::strcmp(moment, "console-close") == 0) {
        eventSaves("close", "close-child");
    } else if (std::strcmp(moment, "console-break") == 0) {
        eventSaves("break", "break-child");
    } else if (argc > 2 && std::strcmp(moment, "close-child") == 0) {
        return eventChild(CTRL_CLOSE_EVENT, argv[2]);
    } else if (argc > 2 && std::strcmp(moment, "break-child") == 0) {
        return eventChild(CTRL_BREAK_EVENT, argv[2]);
#endif
    } else {
        std::fprintf(stderr, "usage: %s before-the-program | before-the-event-loop | console-close | console-break\n",
                     argv[0]);
        return 2;
    }
    return g_failures == 0 ? 0 : 1;
}
