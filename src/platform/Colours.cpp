/*
 * Measures contrast between colours and finds the nearest shade of a colour's hue and saturation
 * that reaches a wanted ratio on a background, by stepping its HSL lightness one unit at a time.
 * ReadableOn builds on ContrastRatio, which builds on RelativeLuminance; CaptionBackground is
 * ReadableOn at the small-text ratio. On Windows the caption and face colours come from the
 * system's colour table, and UseButtonFace copies them into a window's palette; elsewhere they are
 * palette roles and the palette is left alone. PageColour paints the style's page frame into a
 * small image and samples its middle.
 */
#include "platform/Colours.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>

#include <cmath>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

double linear(int channel)
{
    const double c = channel / 255.0;
    // Turns an 8-bit sRGB channel into linear light: 128 gives 0.502, then ((0.502 + 0.055) /
    // 1.055)^2.4 ≈ 0.216.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// as it is painted: 8 bits a channel
QColor withLightness(float hue, float saturation, int lightness)
{
    // Going through rgb() rounds the candidate to 8 bits a channel, so its ratio is measured on
    // the colour that will actually be painted.
    return QColor(QColor::fromHslF(hue, saturation, float(lightness) / 255.0f).rgb());
}

} // namespace

double RelativeLuminance(const QColor &colour)
{
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // The lighter luminance always goes on top, so the order of a and b does not matter: white on
    // black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor &colour, const QColor &background, double ratio)
{
    if (ContrastRatio(colour, background) >= ratio)
        return colour;
    const QColor hsl = colour.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    const int start = hsl.lightness();
    // away from the background first: darker on a light one, lighter on a dark one
    const bool darkerFirst = RelativeLuminance(background) >= RelativeLuminance(colour);
    QColor best = colour;
    // If one direction never reaches the ratio, the other is tried from the same start; best keeps
    // the highest ratio seen in either pass.
    for (const bool darker : {darkerFirst, !darkerFirst}) {
        for (int l = start; darker ? l >= 0 : l <= 255; l += darker ? -1 : 1) {
            const QColor candidate = withLightness(hue, saturation, l);
            if (ContrastRatio(candidate, background) >= ratio)
                return candidate;
            if (ContrastRatio(candidate, background) > ContrastRatio(best, background))
                best = candidate;
        }
    }
    // Still the colour itself if no candidate beat it.
    return best;
}

#ifdef Q_OS_WIN
namespace {
QColor systemColour(int index)
{
    const COLORREF c = GetSysColor(index);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
} // namespace

QColor ActiveCaptionColour(const QPalette &)
{
    return systemColour(COLOR_ACTIVECAPTION);
}

QColor ButtonFaceColour(const QPalette &)
{
    return systemColour(COLOR_BTNFACE);
}
#else
QColor ActiveCaptionColour(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor ButtonFaceColour(const QPalette &palette)
{
    return palette.color(QPalette::Window);
}
#endif

void UseButtonFace(QWidget *window)
{
#ifdef Q_OS_WIN
    // the system's scheme is one: its texts with its face
    const QColor face = ButtonFaceColour(window->palette());
    // On Windows the palette argument is ignored: face comes from the system's table.
    SetPaletteColour(window, QPalette::Window, face);
    SetPaletteColour(window, QPalette::Button, face);
    SetPaletteColour(window, QPalette::WindowText, systemColour(COLOR_WINDOWTEXT));
    SetPaletteColour(window, QPalette::ButtonText, systemColour(COLOR_BTNTEXT));
#else
    Q_UNUSED(window);
#endif
}

QColor CaptionBackground(const QColor &caption, const QColor &text)
{
    return ReadableOn(caption, text, kSmallTextRatio);
}

void SetPaletteColour(QWidget *control, QPalette::ColorRole role, const QColor &colour)
{
    QPalette p = control->palette();
    p.setColor(role, colour);
    control->setPalette(p);
}

QColor PageColour(const QTabWidget *pages)
{
    // drawn, not guessed: styles fill the page frame in colours of their own
    QStyleOptionTabWidgetFrame option;
    option.initFrom(pages);
    // Sampling at 16,16 reads the middle of the page, away from the frame's edge.
    option.rect = QRect(0, 0, 32, 32);
    QImage image(option.rect.size(), QImage::Format_RGB32);
    // A style that draws nothing inside the frame yields the window colour.
    image.fill(pages->palette().color(QPalette::Window));
    QPainter painter(&image);
    pages->style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, pages);
    painter.end();
    return image.pixelColor(16, 16);
}
