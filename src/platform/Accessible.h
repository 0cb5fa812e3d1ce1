#pragma once

#include <functional>

// What a screen reader gets from the platform's own controls: each window as
// the kind of window it is (a frame, or a dialog), a seven-segment display as
// the text it shows, and a label under the pointing hand as a link it can
// follow by its action. Done once, before the first window is made.
void InstallAccessibleInterfaces();

class QString;
class QWidget;

// Tells a screen reader a piece of news of the window (the result of a
// command), once, without moving the focus.
void Announce(QWidget *window, const QString &text);

// Tests hear the news as well; an empty hook ends that.
void SetAnnouncementHookForTesting(std::function<void(QWidget *window, const QString &text)> hook);

// While one lives, a screen reader hears nothing of the text changes of
// controls that do not have the focus: a paste into dozens of edits would
// keep it busy for half a minute with them, and the box or news after it
// would be read late. What was done is told after it (Announce).
class QuietTextChanges {
public:
    QuietTextChanges();
    ~QuietTextChanges();
    QuietTextChanges(const QuietTextChanges &) = delete;
    QuietTextChanges &operator=(const QuietTextChanges &) = delete;
};

// A control inside a group box that a screen reader does not get on its own,
// because another control reads it out already.
void LeaveOutForScreenReaders(QWidget *control);
