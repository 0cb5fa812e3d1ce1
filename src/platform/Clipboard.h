#pragma once

#include <QString>

#include <optional>

class QLineEdit;
class QMenu;
class QPlainTextEdit;

// The clipboard belongs to another program, which may never answer, or
// answer with 50 MB: the window's thread waits for it only when the user
// asks for a paste, and then at most kClipboardWaitMs for at most
// kClipboardMaxBytes.
constexpr int kClipboardWaitMs = 2000;
constexpr qsizetype kClipboardMaxBytes = 16 << 20;

struct ClipboardRead {
    // NoAnswer: the owner sent nothing in time; StillSending: it answered,
    // and was still sending its text in steps when the time was up
    enum class Kind { Text, NoAnswer, StillSending, TooLarge };
    Kind kind = Kind::Text;
    QString text;
};

// From here on the clipboard is watched, and the paste keys of every edit
// paste through ReadClipboard (as its context menu's Paste does); the middle
// button pastes the selection, read within the same bounds.
void WatchClipboard();

// Reads the clipboard's text now (waiting as above).
ClipboardRead ReadClipboard();
// The clipboard's text as last read, without waiting: it is read again,
// away from the window's thread, whenever another program takes the
// clipboard. None while that read goes on or when it gave up.
std::optional<QString> KnownClipboardText();
// What the user is told when a read gave up (not Text).
QString ClipboardGaveUpText(ClipboardRead::Kind kind);

// The edits' own context menus, as Qt makes them, except that opening one
// does not read the clipboard: Paste is enabled unless the clipboard is
// known to hold no text, and pastes through ReadClipboard.
QMenu *EditMenu(QLineEdit *edit);
QMenu *EditMenu(QPlainTextEdit *edit);

// The text a paste takes, through ReadClipboard: a read given up says so in
// a box and gives the empty text.
QString ClipboardTextForPaste();

// A paste through ReadClipboard; a read given up says so in a box and
// pastes nothing.
void PasteClipboard(QLineEdit *edit);
void PasteClipboard(QPlainTextEdit *edit);
