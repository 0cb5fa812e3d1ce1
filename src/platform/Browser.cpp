#include "platform/Browser.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <thread>
#endif

namespace {
UrlOpener g_opener;
#ifdef Q_OS_WIN
ShellExecuteCall g_shellExecute;
#endif
} // namespace

void SetUrlOpenerForTesting(UrlOpener opener)
{
    g_opener = std::move(opener);
}

#ifdef Q_OS_WIN
void SetShellExecuteForTesting(ShellExecuteCall call)
{
    g_shellExecute = std::move(call);
}
#endif

void OpenURL(const QString &url)
{
    if (g_opener) {
        g_opener(url);
        return;
    }
#ifdef Q_OS_WIN
    // The shell's "open" hands the address to the user's browser. It may
    // take its time (it starts the browser, may ask it over DDE): on a thread
    // of its own, with COM as the shell asks. Its result is of no interest.
    std::thread([file = url.toStdWString(), call = g_shellExecute] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (call)
            call(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        else
            ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (SUCCEEDED(com))
            CoUninitialize();
    }).detach();
#else
    // The desktop's opener, started detached; its result is of no interest,
    // and what it says (with no browser, a line for every one it tried) is
    // not the user's business on the terminal.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Qt's own way, for a desktop without it, and without its word when
        // it finds no browser either
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        QDesktopServices::openUrl(QUrl(url));
        qInstallMessageHandler(previous);
        return;
    }
    QProcess process;
    process.setProgram(opener);
    process.setArguments({url});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
#endif
}
