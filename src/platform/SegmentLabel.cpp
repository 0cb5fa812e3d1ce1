/*
 * Draws a row of seven-segment cells. Each cell's character maps through SegmentsOf to a bit mask,
 * and paintEvent fills the seven fixed polygons with the lit or unlit color by bit. Setters that
 * change the cell count or scale resize the widget to sizeHint; color and caption setters only
 * repaint. AnnounceCaption is kept apart from SetCaption, so a screen reader hears of changes only
 * when it is called.
 */
#include "platform/SegmentLabel.h"

#include <QAccessible>
#include <QPainter>
#include <QPolygonF>

namespace {

constexpr int kCellWidth = 19;
constexpr int kCellHeight = 29;
constexpr qreal kThickness = 3.0;

// A bar of thickness kThickness along y with pointed ends: for y=3, x0=4, x1=15 the tips sit at 4
// and 15 and the flat edges run from 5.5 to 13.5.
QPolygonF horizontal(qreal y, qreal x0, qreal x1)
{
    const qreal h = kThickness / 2;
    return QPolygonF({{x0, y}, {x0 + h, y - h}, {x1 - h, y - h}, {x1, y}, {x1 - h, y + h}, {x0 + h, y + h}});
}

QPolygonF vertical(qreal x, qreal y0, qreal y1)
{
    const qreal h = kThickness / 2;
    return QPolygonF({{x, y0}, {x + h, y0 + h}, {x + h, y1 - h}, {x, y1}, {x - h, y1 - h}, {x - h, y0 + h}});
}

// In cell units, in the bit order of SegmentsOf.
const QPolygonF &segment(int index)
{
    // Built once on first call; index must stay in 0..6.
    static const QPolygonF segments[7] = {
        horizontal(3, 4, 15), vertical(16, 4, 14), vertical(16, 15, 25),    horizontal(26, 4, 15),
        vertical(3, 15, 25),  vertical(3, 4, 14),  horizontal(14.5, 4, 15),
    };
    return segments[index];
}

} // namespace

TzSegmentLabel::TzSegmentLabel(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    fitToCells();
}

int TzSegmentLabel::SegmentsOf(QChar c)
{
    // For example, 2 is 0x5B, bits 0, 1, 3, 4 and 6: top, upper right, bottom, lower left and
    // middle.
    static const int digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return digits[u - '0'];
    if (u == '-')
        return 0x40;
    return 0;
}

void TzSegmentLabel::SetCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TzSegmentLabel::AnnounceCaption()
{
    // Compares the shown text, so a caption change beyond the last cell announces nothing.
    if (ShownText() == m_announced)
        return;
    m_announced = ShownText();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    emit captionAnnounced(m_announced);
}

void TzSegmentLabel::SetNumberOfChars(int count)
{
    m_numberOfChars = qMax(1, count);
    fitToCells();
}

void TzSegmentLabel::SetSize(int size)
{
    m_size = qMax(1, size);
    fitToCells();
}

void TzSegmentLabel::SetColor(const QColor &color)
{
    m_color = color;
    update();
}

void TzSegmentLabel::SetLitColor(const QColor &color)
{
    m_lit = color;
    update();
}

void TzSegmentLabel::SetUnLitColor(const QColor &color)
{
    m_unlit = color;
    update();
}

QSize TzSegmentLabel::sizeHint() const
{
    return QSize(kCellWidth * m_size * m_numberOfChars, kCellHeight * m_size);
}

void TzSegmentLabel::fitToCells()
{
    resize(sizeHint());
    update();
}

void TzSegmentLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.scale(m_size, m_size);
    for (int cell = 0; cell < m_numberOfChars; ++cell) {
        // Cells past the caption's end get mask 0, so every segment is unlit.
        const int lit = cell < m_caption.size() ? SegmentsOf(m_caption[cell]) : 0;
        for (int s = 0; s < 7; ++s) {
            painter.setBrush((lit >> s) & 1 ? m_lit : m_unlit);
            painter.drawPolygon(segment(s).translated(cell * kCellWidth, 0));
        }
    }
}
