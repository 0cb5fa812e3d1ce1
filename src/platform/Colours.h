#pragma once

#include <QColor>
#include <QPalette>

class QTabWidget;
class QWidget;

// Contrast as the web content guidelines measure it: relative luminance of
// an 8-bit sRGB colour, and the ratio (L1 + 0.05) / (L2 + 0.05), 1 to 21.
double RelativeLuminance(const QColor &colour);
double ContrastRatio(const QColor &a, const QColor &b);

// A colour of the same hue and saturation, moved in lightness away from the
// background only as far as it takes to reach the ratio against it: a colour
// of the design kept readable on whatever the palette puts behind it. The
// colour itself when it already does; the best there is when nothing of its
// hue does.
QColor ReadableOn(const QColor &colour, const QColor &background, double ratio = 4.5);

// The ratio to ask of the colour of small thin text (11 to 13 pixels): its
// glyphs never reach their pure colour once smoothed, and must still come to
// 4.5:1 as drawn, with room for another rasteriser setting.
constexpr double kSmallTextRatio = 6.0;

// The ratio to ask of what shows where a control is (an edit's border)
// against what is around it.
constexpr double kNonTextRatio = 3.0;

// The system's colour for an active window's title bar, and its button face:
// Windows' own; elsewhere the palette's highlight and window colours stand
// for them (a theme's, dark or light).
QColor ActiveCaptionColour(const QPalette &palette);
QColor ButtonFaceColour(const QPalette &palette);

// A window in the button face (its background, its buttons' and pages') and
// the texts on it: on Windows the system's; elsewhere it stays with the
// theme's palette.
void UseButtonFace(QWidget *window);

// The title bar's colour as a background of the small white text on it:
// moved in lightness as far as that text needs.
QColor CaptionBackground(const QColor &caption, const QColor &text);

// Sets one colour of a control's palette, in every colour group.
void SetPaletteColour(QWidget *control, QPalette::ColorRole role, const QColor &colour);

// The colour the style fills the pages of a page control with.
QColor PageColour(const QTabWidget *pages);
