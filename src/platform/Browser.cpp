#include "platform/Browser.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
UrlOpener g_opener;
}

void SetUrlOpenerForTesting(UrlOpener opener)
{
    g_opener = std::move(opener);
}

void OpenURL(const QString &url)
{
    if (g_opener) {
        g_opener(url);
        return;
    }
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
}
