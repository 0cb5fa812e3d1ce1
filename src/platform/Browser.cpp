#include "platform/Browser.h"

#include <QDesktopServices>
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
    // starts the desktop's opener detached; its result is of no interest
    QDesktopServices::openUrl(QUrl(url));
}
