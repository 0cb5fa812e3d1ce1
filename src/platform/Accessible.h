#pragma once

// What a screen reader gets from the platform's own controls: each window as
// the kind of window it is (a frame, or a dialog), a seven-segment display as
// the text it shows, and a label under the pointing hand as a link it can
// follow by its action. Done once, before the first window is made.
void InstallAccessibleInterfaces();

class QWidget;

// A control inside a group box that a screen reader does not get on its own,
// because another control reads it out already.
void LeaveOutForScreenReaders(QWidget *control);
