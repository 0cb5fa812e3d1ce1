#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>

class QAction;
class QLineEdit;
class QWidget;

// An item of the program's own at the end of an edit's or a memo's context
// menu, after the edit's own items and a line. The menu opens as the edit's
// own does (the right button, the context-menu key, Shift+F10) and holds the
// edit's own items as they are; the item is enabled when the menu opens if
// available() says so; each menu shows an item of its own, which goes with
// it. `keys`, when given, run it while the edit has the focus. It runs once
// the key or click that chose it is handled, behind the error boundary, and
// only while available().
QAction *AddContextItem(QWidget *edit, const QString &text, std::function<bool()> available, std::function<void()> run,
                        const QKeySequence &keys = {});

// The text from the clipboard, as a paste would take it, read within a
// bounded time and size (see platform/Clipboard.h); empty when given up.
QString ClipboardText();
void SetClipboardText(const QString &text);

// Puts text into an edit as the user would by a paste over all of it: the
// edit's typing rules hold for it, and Undo there gives back what it held.
// An edit that holds that text already is left alone.
void PasteOver(QLineEdit *edit, const QString &text);
