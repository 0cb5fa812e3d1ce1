#pragma once

#include <QFont>
#include <QString>

// The face a family is drawn in here: the family itself when it is
// installed, else its first installed substitute (Liberation Sans for the
// layout's "MS Sans Serif" and "Arial" where those are missing).
QString InstalledFace(const QString &family);

// The face of the layout's 11-pixel text. On Windows one that every Windows
// has, the first that fits the layout: its own bitmap "MS Sans Serif" where
// Qt draws it at 11 pixels, else "Microsoft Sans Serif", "Tahoma" or "Segoe
// UI"; a face fits when Qt draws it at 11 pixels, on lines of at most 13 (two
// lines in a 26-pixel label) and no wider than the layout has room for.
// Where none fits, the one with the layout's metrics if installed, else the
// first of Windows' faces that fits a pixel or two smaller; elsewhere (and
// where Windows has none of them) InstalledFace's.
QString DesignFace();

// The layout's text: DesignFace at its 11 pixels (or the smaller size
// chosen with it), regular.
constexpr int kDesignPixels = 11;
QFont DesignFont();
