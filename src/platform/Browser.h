#pragma once

#include <QString>

#include <functional>

// Asks the desktop to open a web address in the user's browser. It neither
// waits for nor reports the outcome.
void OpenURL(const QString &url);

// Tests see the request instead of the desktop; an empty opener restores it.
using UrlOpener = std::function<void(const QString &url)>;
void SetUrlOpenerForTesting(UrlOpener opener);

#ifdef Q_OS_WIN
// On Windows the shell opens it (ShellExecuteW): tests see the call's
// arguments instead; an empty one restores the shell.
using ShellExecuteCall = std::function<void(void *owner, const wchar_t *verb, const wchar_t *file,
                                            const wchar_t *parameters, const wchar_t *directory, int show)>;
void SetShellExecuteForTesting(ShellExecuteCall call);
#endif
