// Ends a session as Windows does, for the windows of quillora.exe only:
// WM_QUERYENDSESSION to each of its top-level windows (SendMessageTimeout,
// the 5 s Windows waits), then WM_ENDSESSION with TRUE ("end") or FALSE
// ("cancel": another program called the log-off off). Prints each answer
// and how long it took; exit code 0 when every window answered in time.
//   session_end end|cancel
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <vector>

namespace {

bool isQuillora(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    wchar_t path[MAX_PATH * 4];
    DWORD size = DWORD(std::size(path));
    const bool named = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
    CloseHandle(process);
    if (!named)
        return false;
    const wchar_t *name = path;
    for (const wchar_t *c = path; *c; ++c)
        if (*c == L'\\' || *c == L'/')
            name = c + 1;
    return _wcsicmp(name, L"quillora.exe") == 0;
}

BOOL CALLBACK collect(HWND window, LPARAM found)
{
    if (isQuillora(window))
        reinterpret_cast<std::vector<HWND> *>(found)->push_back(window);
    return TRUE;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const bool end = argc == 2 && std::strcmp(argv[1], "end") == 0;
    if (argc != 2 || (!end && std::strcmp(argv[1], "cancel") != 0)) {
        std::fprintf(stderr, "usage: session_end end|cancel\n");
        return 2;
    }
    std::vector<HWND> windows;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
    if (windows.empty()) {
        std::printf("no window of quillora.exe\n");
        return 1;
    }
    int failed = 0;
    for (HWND w : windows) {
        const auto asked = std::chrono::steady_clock::now();
        DWORD_PTR answer = 0;
        const LRESULT sent =
            SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
        std::printf("query %p %s %lu %.0f ms\n", static_cast<void *>(w), sent ? "answered" : "no-answer",
                    static_cast<unsigned long>(answer), msSince(asked));
        if (!sent)
            ++failed;
    }
    for (HWND w : windows) {
        const auto told = std::chrono::steady_clock::now();
        DWORD_PTR ignored = 0;
        const LRESULT sent = SendMessageTimeoutW(w, WM_ENDSESSION, end ? TRUE : FALSE, ENDSESSION_LOGOFF,
                                                 SMTO_ABORTIFHUNG, 5000, &ignored);
        // a window the program closed meanwhile has nothing more to hear
        std::printf("end %p %s %.0f ms\n", static_cast<void *>(w), sent ? "answered" : "gone-or-no-answer",
                    msSince(told));
    }
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}
