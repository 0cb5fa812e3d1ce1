#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

class QPainter;

// The program's pictures. The banner is a JPEG carried in the program (drawn
// by tools/make_pictures.cpp, in two renderings); the small pictures are drawn
// as vectors, so they are sharp at any screen density.

// The banner as decoded (opaque): 447 x 205 at scale 1, twice that at scale 2.
QImage BannerImage(int scale);
// The banner at 447 x 205 logical pixels, in the rendering that suits a
// screen of this density; decoded on first use and shared after that.
QPixmap BannerPicture(qreal devicePixelRatio);

// Three red lottery balls numbered 4, 2 and 3: the program's icon.
QIcon LottoBallsIcon();
// The same balls on a white ground, for the check button.
QIcon LottoBallsOnWhiteIcon();
// Green banknotes and a stack of coins; the ground is transparent.
QIcon MoneyIcon();

// An icon as a square pixmap of this logical size for the screens in use.
QPixmap PictureOf(const QIcon &icon, int size);

// One shaded lottery ball. With a disc, the number stands on a white disc in
// the middle (the banner's balls); without, it is written on the ball itself.
void DrawBall(QPainter &painter, QPointF centre, qreal radius, const QColor &colour, const QString &number,
              const QColor &numberColour, bool disc);
