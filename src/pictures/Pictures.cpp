/*
 * Makes the program's pictures. The banner is read from resources and cached, one copy per screen
 * scale. Balls and money are drawn with QPainter, and DrawnIcon turns a drawing function into an
 * icon engine that draws at whatever size is requested and caches each pixmap. LottoBallsIcon
 * keeps one shared icon, while the other icon functions build a new engine on every call. Both
 * caches are deleted by Qt post routines when the application ends.
 */
#include "pictures/Pictures.h"

#include "core/Exception.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QRadialGradient>

QImage BannerImage(int scale)
{
    // Scale 2 takes the @2x resource; any other value takes the plain one.
    const QString name =
        scale == 2 ? QStringLiteral(":/pictures/banner@2x.jpg") : QStringLiteral(":/pictures/banner.jpg");
    // through Qt's JPEG plugin (a static Qt links it in: src/CMakeLists.txt)
    QImageReader reader(name, "jpeg");
    QImage image = reader.read();
    // The reader returns a null image on failure, and errorString says why.
    if (image.isNull())
        throw Exception(QStringLiteral("Cannot read the picture %1: %2").arg(name, reader.errorString()));
    return image;
}

QPixmap BannerPicture(qreal devicePixelRatio)
{
    // made once, for the screen's scale only: the splash screen and the Pick
    // page share the one picture; freed with the application
    static QPixmap *made[2] = {};
    // Any ratio above 1 uses the 2x banner, so 1.25 gives 2, and 1.0 gives 1.
    const int scale = devicePixelRatio > 1.0 ? 2 : 1;
    // A reference to the slot, so the assignment below fills the cache itself.
    QPixmap *&picture = made[scale - 1];
    if (!picture) {
        auto *fresh = new QPixmap(QPixmap::fromImage(BannerImage(scale)));
        fresh->setDevicePixelRatio(scale);
        picture = fresh;
        // One routine is registered for each slot as it is filled, so at most two. Each routine
        // clears both slots, and a later run deletes only null pointers.
        qAddPostRoutine([] {
            for (QPixmap *&p : made) {
                delete p;
                p = nullptr;
            }
        });
    }
    return *picture;
}

void DrawBall(QPainter &painter, QPointF centre, qreal radius, const QColor &colour, const QString &number,
              const QColor &numberColour, bool disc)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    // lit from the top left
    const QPointF light = centre + QPointF(-0.35 * radius, -0.4 * radius);
    // Focus and centre both sit at the light point, and the radius of 1.45 reaches past the far
    // edge. The ball shades from lighter(175) at the light, through the colour itself at 0.3, to
    // darker(260).
    QRadialGradient shade(light, 1.45 * radius, light);
    shade.setColorAt(0.0, colour.lighter(175));
    shade.setColorAt(0.3, colour);
    shade.setColorAt(1.0, colour.darker(260));
    painter.setBrush(shade);
    painter.drawEllipse(centre, radius, radius);

    // a scalable face wherever the program runs (Windows has no Liberation)
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Tahoma")});
    font.setBold(true);
    // On a disc, the number sits on a white face 0.56 of the ball's radius and is sized from that
    // face. For radius 10 the face is 5.6, and "12" gets round(0.95 × 5.6) = 5 px. Without a disc,
    // "7" gets round(1.1 × 10) = 11 px. qMax keeps at least 1 px for tiny balls.
    if (disc) {
        const qreal r = 0.56 * radius;
        QRadialGradient face(centre - QPointF(0.2 * r, 0.25 * r), 1.3 * r);
        face.setColorAt(0.0, Qt::white);
        face.setColorAt(1.0, QColor(215, 215, 215));
        painter.setBrush(face);
        painter.drawEllipse(centre, r, r);
        font.setPixelSize(qMax(1, qRound((number.size() > 1 ? 0.95 : 1.15) * r)));
    } else {
        font.setPixelSize(qMax(1, qRound((number.size() > 1 ? 0.8 : 1.1) * radius)));
    }
    painter.setFont(font);
    painter.setPen(numberColour);
    // The ball's bounding square, so AlignCenter puts the number on the centre.
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    painter.drawText(box, Qt::AlignCenter, number);
    painter.restore();
}

namespace {

void drawLottoBalls(QPainter &painter, const QRectF &r)
{
    const QColor red(215, 25, 25);
    const QColor cyan(0, 255, 255);
    // The lower centres are 0.48 of the width apart, which is twice the radius. In the square rect
    // that DrawnIcon passes, the two lower balls just touch.
    const qreal radius = 0.24 * r.width();
    auto at = [&r](qreal x, qreal y) { return QPointF(r.left() + x * r.width(), r.top() + y * r.height()); };
    // the raised middle ball first, so the lower two lie over it
    DrawBall(painter, at(0.5, 0.28), radius, red, QStringLiteral("2"), cyan, false);
    DrawBall(painter, at(0.26, 0.72), radius, red, QStringLiteral("4"), cyan, false);
    DrawBall(painter, at(0.74, 0.72), radius, red, QStringLiteral("3"), cyan, false);
}

void drawLottoBallsOnWhite(QPainter &painter, const QRectF &r)
{
    painter.fillRect(r, Qt::white);
    drawLottoBalls(painter, r);
}

// The note is drawn about its own centre, rotated by angle degrees. Every size is taken from the
// note's height.
void drawBanknote(QPainter &painter, const QRectF &note, qreal angle)
{
    painter.save();
    painter.translate(note.center());
    painter.rotate(angle);
    const QRectF n(-note.width() / 2, -note.height() / 2, note.width(), note.height());
    const qreal unit = note.height();
    painter.setPen(QPen(QColor(20, 90, 30), qMax(1.0, 0.06 * unit)));
    painter.setBrush(QColor(90, 175, 80));
    painter.drawRect(n);
    painter.setPen(QPen(QColor(200, 235, 190), qMax(0.5, 0.04 * unit)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(n.adjusted(0.12 * unit, 0.12 * unit, -0.12 * unit, -0.12 * unit));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 120, 45));
    painter.drawEllipse(n.center(), 0.22 * unit, 0.3 * unit);
    painter.restore();
}

void drawMoney(QPainter &painter, const QRectF &r)
{
    auto rect = [&r](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(r.left() + x * r.width(), r.top() + y * r.height(), w * r.width(), h * r.height());
    };
    // The second note, tilted less, lies over the first.
    drawBanknote(painter, rect(0.06, 0.14, 0.62, 0.34), -14);
    drawBanknote(painter, rect(0.1, 0.3, 0.62, 0.34), -4);
    // a stack of coins, bottom one first
    const qreal w = 0.46, h = 0.17;
    // The bottom coin sits at 0.74, and each next coin is 0.1 higher. Drawn later, each one covers
    // the coin below.
    for (int i = 0; i < 4; ++i) {
        const QRectF coin = rect(0.51, 0.74 - 0.1 * i, w, h);
        const qreal edge = 0.07 * r.height();
        painter.setPen(QPen(QColor(120, 80, 0), qMax(0.6, 0.03 * r.width())));
        painter.setBrush(QColor(190, 140, 20));
        // The rim runs from the coin's middle to edge below its bottom, and the face ellipse drawn
        // next covers its top half, leaving a visible band.
        painter.drawRoundedRect(coin.adjusted(0, coin.height() / 2, 0, edge), 0.2 * coin.height(), 0.2 * coin.height());
        QLinearGradient face(coin.topLeft(), coin.bottomRight());
        face.setColorAt(0, QColor(255, 235, 120));
        face.setColorAt(1, QColor(215, 165, 30));
        painter.setBrush(face);
        painter.drawEllipse(coin);
    }
}

// An icon drawn by a function at whatever size is asked for.
class DrawnIcon : public QIconEngine {
public:
    using Draw = void (*)(QPainter &, const QRectF &);
    explicit DrawnIcon(Draw drawing) : m_draw(drawing) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // the window system asks for every size at each window; draw each once
        const QString key = QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(int(mode));
        if (const auto found = m_drawn.constFind(key); found != m_drawn.constEnd())
            return *found;
        // The cache gets one entry per distinct size and mode and is never emptied.
        return m_drawn[key] = draw(size, mode, state);
    }

    QPixmap draw(const QSize &size, QIcon::Mode mode, QIcon::State)
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            // The drawing gets a centred square of the smaller side. A 48×32 request draws in a 32
            // square starting at x = 8.
            const int side = qMin(size.width(), size.height());
            m_draw(painter, QRectF((size.width() - side) / 2.0, (size.height() - side) / 2.0, side, side));
        }
        // A disabled icon becomes grey at half opacity.
        if (mode == QIcon::Disabled) {
            for (int y = 0; y < image.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const int a = qAlpha(line[x]) / 2;
                    const int g = qGray(line[x]) / 2; // premultiplied along with the alpha
                    line[x] = qRgba(g, g, g, a);
                }
            }
        }
        return QPixmap::fromImage(image);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Without a device the ratio is 1. Otherwise the pixmap is drawn at the device's pixel
        // size and then marked with the ratio, so it fills rect in logical pixels.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap(rect.size() * dpr, mode, state);
        picture.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect.topLeft(), picture);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // what the window system is offered for title bars and taskbars; any
        // other size is drawn when asked for
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}};
    }

    // The clone uses the same drawing function but starts with an empty cache.
    QIconEngine *clone() const override { return new DrawnIcon(m_draw); }

private:
    Draw m_draw;
    QHash<QString, QPixmap> m_drawn;
};

} // namespace

QIcon LottoBallsIcon()
{
    // one icon for every window, so each size is drawn once; freed with the application
    static QIcon *icon = nullptr;
    // Only this icon is shared. LottoBallsOnWhiteIcon and MoneyIcon make a new engine, with its
    // own cache, on each call.
    if (!icon) {
        icon = new QIcon(new DrawnIcon(drawLottoBalls));
        qAddPostRoutine([] {
            delete icon;
            icon = nullptr;
        });
    }
    return *icon;
}

QIcon LottoBallsOnWhiteIcon()
{
    return QIcon(new DrawnIcon(drawLottoBallsOnWhite));
}

QIcon MoneyIcon()
{
    return QIcon(new DrawnIcon(drawMoney));
}

QPixmap PictureOf(const QIcon &icon, int size)
{
    // The size is given in logical pixels and rendered at the screen's device pixel ratio.
    return icon.pixmap(QSize(size, size), qGuiApp->devicePixelRatio());
}
