#pragma once

#include <QFont>
#include <QString>

// The face a family is drawn in here: the family itself when it is
// installed, else its first installed substitute (Liberation Sans for the
// layout's "MS Sans Serif" and "Arial" where those are missing).
QString InstalledFace(const QString &family);

// The face of the layout's 11-pixel text: on Windows its own "MS Sans Serif"
// where that has 11 pixels, else (and elsewhere) InstalledFace's.
QString DesignFace();

// The layout's text: DesignFace at its 11 pixels, regular.
constexpr int kDesignPixels = 11;
QFont DesignFont();
