#pragma once

#include <QString>

#include <functional>

// Asks the desktop to open a web address in the user's browser. It neither
// waits for nor reports the outcome.
void OpenURL(const QString &url);

// Tests see the request instead of the desktop; an empty opener restores it.
using UrlOpener = std::function<void(const QString &url)>;
void SetUrlOpenerForTesting(UrlOpener opener);
